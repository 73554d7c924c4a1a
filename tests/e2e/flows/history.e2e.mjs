// The history page of the doc edition against the real encrypted database: a new database made
// through the save dialog, rows stored through the commands, search, the decrypted detail, deletion,
// and a refused reconnection after the machine's key file changed.
import assert from 'node:assert/strict';
import { randomBytes } from 'node:crypto';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { eventually, screenshot } from '../lib/browser.mjs';
import { openEdition } from '../lib/edition.mjs';

let app;
let harness;
let page;
let dbPath;

const toasts = () => page.getByRole('status').allInnerTexts();
const header = () => page.getByText(/^velmora\.db · \d+건$/).innerText();
const rows = () => page.getByRole('row').allInnerTexts();
const row = (name) => page.getByRole('row').filter({ hasText: name });
const search = () => page.getByRole('textbox', { name: '검색' });
const receipt = { vendor: '가나상사', total_amount: 12000, items: [{ name: '볼펜', amount: 12000 }] };

before(async () => {
  app = await openEdition('doc', { section: '처리 이력' });
  ({ harness, page } = app);
  dbPath = join(harness.root, 'velmora.db');
});

after(() => app?.close());

test('creates a database through the save dialog and finds rows stored through the commands', async () => {
  await page.getByText('DB 가 연결되지 않았습니다').waitFor();
  await harness.queueDialogAnswers([dbPath]);
  await page.getByRole('button', { name: '새 DB 만들기' }).click();
  await eventually(header, (h) => h === 'velmora.db · 0건', 'empty database');
  await eventually(toasts, (t) => t.some((x) => x.includes('DB 연결됨') && x.includes(dbPath)), 'connected notice');

  const store = (fileName, domainType, content) =>
    harness.invoke('save_result_to_db', {
      fileName,
      domainType,
      modelId: 'ocr_korean',
      isVerified: true,
      jsonContent: JSON.stringify(content),
    });
  await store('receipt.jpg', 'ocr', receipt);
  await store('label.png', 'classification', { label: 'cat' });
  const ledger = await harness.invoke('ledger_save', {
    record: { file_name: 'shop.jpg', doc_type: '영수증', vendor: '다라상회', total_amount: 5000, source: 'ocr' },
    sourcePath: null,
  });
  assert.equal(ledger.id, 1);

  await search().fill('receipt');
  await eventually(rows, (r) => r.length === 1 && r[0].includes('receipt.jpg'), 'one match');
  // Blanks list everything: the back end trims the keyword.
  await search().fill('   ');
  await eventually(header, (h) => h === 'velmora.db · 3건', 'all rows');
  const listed = await rows();
  // A ledger row is numbered as on the ledger page and says what it was read from.
  const ledgerRow = listed.find((r) => r.includes('다라상회 · shop.jpg'));
  assert.ok(ledgerRow?.includes('장부 · 영수증') && ledgerRow.includes('사진 읽기 ·'), listed.join('|'));
  assert.match(ledgerRow, /#1$/m);
  assert.ok(!listed.some((r) => r.includes('#-')), listed.join('|'));
  assert.ok(listed.some((r) => r.includes('label.png') && r.includes('분류')), listed.join('|'));
});

test('shows a stored row as JSON with two-space indents', async () => {
  await row('receipt.jpg').click();
  await page.getByText(/^문서 #\d+$/).waitFor();
  const detail = await page.getByTestId('history-detail').innerText();
  assert.equal(detail, JSON.stringify(receipt, null, 2));
  await screenshot(page, 'history');
});

test('deletes a stored result at once and asks before deleting a ledger row', async () => {
  await row('label.png').hover();
  await row('label.png').getByRole('button', { name: '삭제' }).click();
  await eventually(header, (h) => h === 'velmora.db · 2건', 'stored result deleted');

  const questions = [];
  page.once('dialog', (d) => {
    questions.push(d.message());
    void d.dismiss();
  });
  await row('다라상회').hover();
  await row('다라상회').getByRole('button', { name: '삭제' }).click();
  await eventually(() => Promise.resolve(questions), (q) => q.length === 1, 'confirmation');
  assert.equal(questions[0], '이 줄은 장부 기록이에요. 지우면 장부에서도 지워져요. 지울까요?');
  assert.equal((await harness.invoke('ledger_list')).length, 1);

  page.once('dialog', (d) => void d.accept());
  await row('다라상회').getByRole('button', { name: '삭제' }).click();
  await eventually(header, (h) => h === 'velmora.db · 1건', 'ledger row deleted');
  assert.deepEqual(await harness.invoke('ledger_list'), []);
});

test('refuses the same file after the key file changed and keeps the open database', async () => {
  writeFileSync(join(harness.dataHome, 'com.corlane.velmora', 'history.key'), randomBytes(32));
  await harness.queueDialogAnswers([dbPath]);
  await page.getByRole('button', { name: '다른 DB' }).click();
  await eventually(
    toasts,
    (t) => t.some((x) => x.includes('DB 연결 실패') && x.includes('이 PC 의 키로 만든 DB 가 아닙니다')),
    'refusal notice',
  );
  await search().fill('receipt');
  await eventually(rows, (r) => r.length === 1 && r[0].includes('receipt.jpg'), 'search on the open database');
  assert.equal(await header(), 'velmora.db · 1건');
  await screenshot(page, 'history-refused');
});
