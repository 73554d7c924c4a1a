// The phone's upload page against the real phone server (bound on 127.0.0.1 by the harness), with
// the synthetic OCR card loaded and a database opened through the commands: a receipt PDF lands in
// the ledger, a picture is shrunk and sent as JPEG, and a closed window is reported as closed.
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { eventually, screenshot } from '../lib/browser.mjs';
import { openEdition } from '../lib/edition.mjs';
import { repo } from '../lib/harness.mjs';
import { OCR_MODEL_ID, fixture, writeOcrModels } from '../lib/ocr_models.mjs';

let app;
let harness;
let page;
let link;

const entries = () => page.locator('#list li').allInnerTexts();
const pickInput = () => page.locator('input[accept="image/*,application/pdf,.pdf"]');

before(async () => {
  // The page is the phone's: the first test opens the upload link.
  app = await openEdition('doc', { models: writeOcrModels, goto: false });
  ({ harness, page } = app);
  await harness.invoke('refresh_models');
  await harness.invoke('load_model', { modelId: OCR_MODEL_ID });
  await harness.invoke('init_db', { dbPath: join(harness.root, '장부.db') });
  link = await harness.invoke('phone_start');
});

after(() => app?.close());

test('the upload page sends a receipt PDF into the ledger', async () => {
  assert.match(link.url, /^http:\/\/127\.0\.0\.1:\d+\/[a-km-z2-9]{24}$/);
  assert.match(link.qr_svg, /^<\?xml/);
  await page.goto(link.url);
  await page.getByRole('heading', { name: '영수증 보내기' }).waitFor();
  await pickInput().setInputFiles(fixture('pdf', 'receipt.pdf'));
  const shown = await eventually(entries, (e) => e.length === 1 && e[0].startsWith('✓'), 'the PDF answer');
  assert.match(shown[0], /^✓ 카페 온새미로 · 20,500원/);
  await page.locator('#progress').getByText('1개 보냄').waitFor();
  const stored = await harness.invoke('ledger_list');
  assert.deepEqual([stored.length, stored[0].vendor, stored[0].total_amount], [1, '카페 온새미로', 20500]);
  await screenshot(page, 'phone-upload');
});

test('a picture is shrunk and posted as image/jpeg', async () => {
  const posted = [];
  page.on('request', (r) => {
    if (r.method() === 'POST') posted.push(r.headers()['content-type']);
  });
  await pickInput().setInputFiles(join(repo, 'models', 'test_image.jpg'));
  await eventually(entries, (e) => e.length === 2 && !e[0].includes('보내는 중'), 'the picture answer');
  assert.deepEqual(posted, ['image/jpeg']);
});

test('after phone_stop the next file is told the window is closed', async () => {
  await harness.invoke('phone_stop');
  await pickInput().setInputFiles(fixture('pdf', 'receipt.pdf'));
  const shown = await eventually(entries, (e) => e.length === 3 && !e[0].includes('보내는 중'), 'the closed answer');
  assert.equal(
    shown[0],
    '✗ PC 창구가 닫혀 있어요. PC 에서 Velmora 장부의 [휴대폰으로 찍기]를 열고 QR 을 다시 찍어 주세요',
  );
});
