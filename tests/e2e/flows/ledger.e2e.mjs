// The ledger page of the doc edition against the real encrypted database: a new database made
// through the save dialog, a record added by hand, verification with the move to the next
// unverified record, the workbook exported and brought back, the HTML page, the publish folder,
// the list's timings over 2,000 records (reported, not asserted), then the folder watch and the
// phone panel with the synthetic OCR card.
import assert from 'node:assert/strict';
import { copyFileSync, existsSync, mkdirSync, readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { eventually, screenshot } from '../lib/browser.mjs';
import { openEdition } from '../lib/edition.mjs';
import { OCR_MODEL_ID, fixture, writeOcrModels } from '../lib/ocr_models.mjs';

let app;
let harness;
let page;


const SEEDED = 2000;

const toasts = () => page.getByRole('status').allInnerTexts();
const ledgerRows = () => page.getByRole('table', { name: '장부' }).locator('tbody tr');
const row = (text) => ledgerRows().filter({ hasText: text });
const editorTitle = () => page.getByText(/^(문서 #\d+|새 문서|상세)$/).innerText();

before(async () => {
  // Exports open the written file; here the opener only succeeds.
  app = await openEdition('doc', { models: writeOcrModels, opener: '/bin/true', section: '장부' });
  ({ harness, page } = app);
});

after(() => app?.close());

test('adds a record by hand in a new database', async () => {
  await page.getByText('DB 를 먼저 연결하세요').waitFor();
  await harness.queueDialogAnswers([join(harness.root, '장부.db')]);
  await page.getByRole('button', { name: '새 DB 만들기' }).click();
  await page.getByText('장부가 비어 있습니다').waitFor();
  assert.ok(await page.getByRole('button', { name: 'Excel 내보내기' }).isDisabled());

  await page.getByRole('button', { name: '직접 추가' }).click();
  assert.equal(await editorTitle(), '새 문서');
  await page.getByRole('textbox', { name: '거래처' }).fill('가나상사');
  await page.getByLabel('날짜').fill('2026-12-01');
  await page.getByRole('textbox', { name: '합계' }).fill('12000');
  await page.getByRole('button', { name: '저장', exact: true }).click();
  await eventually(toasts, (t) => t.some((x) => x.includes('문서 #1 추가됨')), 'added notice');
  assert.equal(await editorTitle(), '문서 #1');
  await eventually(() => ledgerRows().count(), (n) => n === 1, 'listed record');
  assert.match(await row('가나상사').innerText(), /12,000/);
  const stored = await harness.invoke('ledger_list');
  assert.deepEqual(
    [stored[0].vendor, stored[0].total_amount, stored[0].doc_date, stored[0].is_verified],
    ['가나상사', 12000, '2026-12-01', false],
  );
});

test('verifies a record and moves on to the next unverified one', async () => {
  await page.getByRole('button', { name: '직접 추가' }).click();
  await page.getByRole('textbox', { name: '거래처' }).fill('다라상회');
  await page.getByRole('button', { name: '저장', exact: true }).click();
  await eventually(toasts, (t) => t.some((x) => x.includes('문서 #2 추가됨')), 'second record');
  await eventually(() => ledgerRows().count(), (n) => n === 2, 'two records');
  await page.getByRole('button', { name: '확인 필요 1' }).waitFor();

  await row('가나상사').click();
  await eventually(editorTitle, (t) => t === '문서 #1', 'first record open');
  await page.getByRole('button', { name: '검증 완료로 저장' }).click();
  await eventually(
    toasts,
    (t) => t.some((x) => x.includes('문서 #1 수정됨') && x.includes('다음 미검증 문서 #2 를 열었습니다.')),
    'verified notice',
  );
  assert.equal(await editorTitle(), '문서 #2');
  await page.getByRole('button', { name: '미검증만' }).click();
  await eventually(() => ledgerRows().allInnerTexts(), (r) => r.length === 1 && r[0].includes('다라상회'), 'unverified only');
  await page.getByRole('button', { name: '미검증만' }).click();
  assert.equal((await harness.invoke('ledger_list')).find((r) => r.id === 1).is_verified, true);
  await screenshot(page, 'ledger');
});

test('exports the workbook, brings it back, writes the HTML page and publishes both', async () => {
  const stored = await harness.invoke('ledger_list');
  const book = join(harness.root, '내보낸 장부.xlsx');
  await harness.queueDialogAnswers([book]);
  await page.getByRole('button', { name: 'Excel 내보내기' }).click();
  await eventually(toasts, (t) => t.some((x) => x.includes(`Excel ${stored.length}건 저장 → ${book}`)), 'workbook notice');
  assert.ok(existsSync(book));

  // An empty kind comes back as "기타"; every other row is unchanged.
  const noKind = stored.filter((r) => r.doc_type === '').length;
  await harness.queueDialogAnswers([book]);
  await page.getByRole('button', { name: 'Excel 가져오기' }).click();
  await eventually(
    toasts,
    (t) => t.some((x) => x.includes(`수정 ${noKind}건 · 추가 0건 · 변경 없음 ${stored.length - noKind}건`)),
    'import notice',
  );
  const after = await harness.invoke('ledger_list');
  assert.equal(after.length, stored.length);
  assert.ok(after.every((r) => r.doc_type !== ''));

  const html = join(harness.root, '장부.html');
  await harness.queueDialogAnswers([html]);
  await page.getByRole('button', { name: 'HTML 대시보드' }).click();
  await eventually(toasts, (t) => t.some((x) => x.includes(`HTML 대시보드 ${stored.length}건 → ${html}`)), 'page notice');
  assert.match(readFileSync(html, 'utf8'), /<title>Velmora 장부<\/title>/);

  const dir = join(harness.root, '공유', '장부');
  await harness.queueDialogAnswers([dir]);
  await page.getByTestId('publish-tile').getByRole('button', { name: '설정' }).click();
  await eventually(toasts, (t) => t.some((x) => x.includes('자동 갱신 켜짐')), 'publish notice');
  assert.deepEqual(readdirSync(dir).sort(), ['장부.html', '장부.xlsx']);
});

test('lists 2,000 records soon after start and filters them per keystroke', async () => {
  const seedStart = Date.now();
  const save = (i) =>
    harness.invoke('ledger_save', {
      record: { doc_type: '영수증', vendor: `거래처${i}`, doc_date: '2026-11-30', total_amount: i * 100, memo: `m${i % 97}` },
      sourcePath: null,
    });
  // Several requests in flight; the back end still saves them one after another.
  for (let i = 3; i <= SEEDED; i += 16) {
    await Promise.all(Array.from({ length: Math.min(16, SEEDED + 1 - i) }, (_, k) => save(i + k)));
  }
  const seedMs = Date.now() - seedStart;
  const listStart = Date.now();
  assert.equal((await harness.invoke('ledger_list')).length, SEEDED);
  const commandMs = Date.now() - listStart;

  // Times taken inside the page: from the start of navigation to the frame that shows the list,
  // and from a keystroke to the next frame after it.
  await page.addInitScript((expected) => {
    const watch = () => {
      const table = document.querySelector('table[aria-label="장부"]');
      if (table?.dataset.rows === String(expected) && table.querySelector('tbody tr td')) {
        window.__ledgerShownMs = performance.now();
      } else requestAnimationFrame(watch);
    };
    requestAnimationFrame(watch);
  }, SEEDED);
  await page.goto(harness.url);
  const listMs = await eventually(() => page.evaluate(() => window.__ledgerShownMs), (v) => v !== undefined, 'the list');

  await page.getByRole('button', { name: /장부/ }).first().click();
  // Only the rows in view are drawn; the oldest record comes into view at the bottom.
  assert.ok((await ledgerRows().count()) < 100);
  await page.getByTestId('ledger-scroll').evaluate((el) => el.scrollTo(0, el.scrollHeight));
  await row('거래처3').waitFor();
  await page.getByTestId('ledger-scroll').evaluate((el) => el.scrollTo(0, 0));
  const keystrokes = [];
  for (const [key, expected] of [['거', SEEDED - 2], ['래', SEEDED - 2], ['처', SEEDED - 2], ['1', 1110], ['9', 111]]) {
    const { ms, rows } = await page.evaluate(async (typed) => {
      const input = document.querySelector('input[aria-label="장부 검색"]');
      const setValue = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set;
      const t0 = performance.now();
      setValue.call(input, input.value + typed);
      input.dispatchEvent(new Event('input', { bubbles: true }));
      await new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
      return { ms: performance.now() - t0, rows: Number(document.querySelector('table[aria-label="장부"]').dataset.rows) };
    }, key);
    assert.equal(rows, expected, `rows after "${key}"`);
    keystrokes.push(Math.round(ms));
  }
  console.log(
    `ledger with ${SEEDED} records (seeded in ${seedMs} ms): ledger_list ${commandMs} ms; ` +
      `list shown ${Math.round(listMs)} ms after navigation start; keystrokes ${keystrokes.join(', ')} ms`,
  );
  await screenshot(page, 'ledger-2000');
});

test('the folder watch waits for a model, then enters a dropped PDF and moves it aside', async () => {
  const watched = join(harness.root, 'scan');
  mkdirSync(watched);
  await harness.queueDialogAnswers([watched]);
  await page.getByRole('button', { name: '감시 시작' }).click();
  await page.getByRole('button', { name: '감시 중지' }).waitFor();
  copyFileSync(fixture('pdf', 'receipt.pdf'), join(watched, 'receipt.pdf'));
  const line = () => page.getByTestId('watch-line').innerText();
  await eventually(line, (t) => t === 'OCR 모델이 로드되지 않아 대기 중입니다. 상단에서 OCR 모델을 로드하세요.', 'blocked');
  await harness.invoke('load_model', { modelId: OCR_MODEL_ID });
  await eventually(line, (t) => /^\d\d:\d\d:\d\d ✓ receipt\.pdf → 장부 1건$/.test(t), 'the handled file');
  const status = await harness.invoke('watch_status');
  assert.deepEqual([status.processed, status.failed, status.blocked], [1, 0, '']);
  assert.ok(existsSync(join(watched, '처리완료', 'receipt.pdf')) && !existsSync(join(watched, 'receipt.pdf')));
  assert.ok((await harness.invoke('ledger_list')).some((r) => r.file_name === 'receipt.pdf#p1' && r.vendor === '카페 온새미로'));
  await page.getByRole('button', { name: '감시 중지' }).click();
  await page.getByRole('button', { name: '감시 시작' }).waitFor();
  assert.equal(await harness.invoke('watch_status'), null);
});

test('the phone panel shows the link and lists what a phone sends', async () => {
  await page.getByRole('button', { name: '휴대폰으로 찍기' }).click();
  const dialog = page.getByRole('dialog', { name: '휴대폰으로 영수증 보내기' });
  await dialog.getByRole('img', { name: 'QR 코드' }).waitFor();
  const url = await dialog.getByTestId('phone-url').innerText();
  assert.match(url, /^http:\/\/127\.0\.0\.1:\d+\/[a-km-z2-9]{24}$/);
  // The watch above entered this receipt already, and the ledger takes a file's content once: the
  // phone sends another copy of the paper (a trailing comment makes it another file).
  const sent = await fetch(`${url}/up`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/pdf' },
    body: Buffer.concat([readFileSync(fixture('pdf', 'receipt.pdf')), Buffer.from('% phone copy\n')]),
  });
  const reply = await sent.json();
  assert.deepEqual([reply.ok, reply.count, reply.vendor, reply.total], [true, 1, '카페 온새미로', 20500]);
  const received = dialog.getByRole('list', { name: '받은 사진' });
  await eventually(() => received.innerText(), (t) => t.includes('카페 온새미로 · 20,500원'), 'the phone item, grouped');
  // A file that cannot be read is named, as the phone's page sends its name.
  const broken = await fetch(`${url}/up`, {
    method: 'POST',
    headers: { 'Content-Type': 'image/jpeg', 'X-File-Name': Buffer.from('깨진 사진.jpg').toString('base64') },
    body: Buffer.from('not a picture'),
  });
  assert.equal((await broken.json()).ok, false);
  await eventually(() => received.innerText(), (t) => t.includes('✗ 깨진 사진.jpg — '), 'the failed item, named');
  await screenshot(page, 'ledger-phone');
  await harness.invoke('phone_stop');

});
