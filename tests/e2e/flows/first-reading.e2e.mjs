// A new user's first reading in the doc and table editions, with the models folder as it comes: the
// OCR model and the people detector that the start-up preparation loads. Nothing is loaded by hand:
// the picker shows the edition's OCR model chosen and not loaded, and the first reading loads it.
import assert from 'node:assert/strict';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, test } from 'node:test';
import { eventually, launchBrowser, screenshot } from '../lib/browser.mjs';
import { openEdition } from '../lib/edition.mjs';
import { writeShippedModels } from '../lib/ocr_models.mjs';
import { barTableBmp } from '../lib/table_docs.mjs';

let browser;
const opened = [];
after(async () => {
  for (const app of opened) await app.close();
  await browser?.close();
});

async function open(edition) {
  browser ??= await launchBrowser();
  const app = await openEdition(edition, { browser, models: writeShippedModels });
  opened.push(app);
  const { harness, page } = app;
  const toasts = () => page.getByRole('status').allInnerTexts();
  // The preparation has answered once the people detector is loaded behind the page.
  await eventually(toasts, (t) => t.some((x) => x.includes('준비 완료')), 'the start-up preparation');
  return { harness, page, toasts };
}

test('doc edition: the OCR model is chosen at start and loaded by the first reading', async () => {
  const { harness, page, toasts } = await open('doc');
  await page.getByRole('heading', { name: '작업 공간' }).waitFor();
  const header = page.locator('header');
  await header.getByText('합성 막대 OCR').waitFor();
  assert.equal(await header.getByText('LOADED').count(), 0, 'no model of this edition is loaded yet');
  assert.ok(await header.getByRole('button', { name: '로드', exact: true }).isEnabled());
  const status = await page.getByTestId('status-panel').innerText();
  assert.ok(status.includes('모델이 로드되지 않음'), status);
  await screenshot(page, 'first-reading-doc-start');

  const picture = join(harness.root, '막대.bmp');
  writeFileSync(picture, barTableBmp(3, 2));
  await harness.drop([picture]);
  const start = page.getByRole('button', { name: '추론 시작' });
  await page.getByText('막대.bmp', { exact: true }).waitFor();
  assert.ok(await start.isEnabled(), '"추론 시작" is offered at once');
  await start.click();
  await eventually(toasts, (t) => t.some((x) => x.includes('합성 막대 OCR 로드 완료')), 'loaded by the reading');
  await page.getByText('텍스트 인식 결과').waitFor();
  await header.getByText('LOADED').waitFor();
  assert.ok(await header.getByRole('button', { name: '로드됨' }).isDisabled());
  await eventually(() => page.getByTestId('status-panel').innerText(), (t) => t.includes('READY'), 'the engine status');
  await screenshot(page, 'first-reading-doc-read');
});

test('table edition: a dropped picture is read without loading a model by hand', async () => {
  const { harness, page, toasts } = await open('table');
  await page.getByText('여기에 표 사진이나 PDF 를 끌어 놓으세요').waitFor();
  await page.locator('header').getByText('합성 막대 OCR').waitFor();
  const picture = join(harness.root, '출석.bmp');
  writeFileSync(picture, barTableBmp(3, 2));
  await harness.drop([picture]);
  await eventually(toasts, (t) => t.some((x) => /1개 파일에서 표 \d+줄을 찾았어요/.test(x)), 'the scan notice');
  const shown = (await toasts()).join('\n');
  assert.ok(!shown.includes('OCR 모델이 아니에요'), shown);
  assert.ok(shown.includes('합성 막대 OCR 로드 완료'), shown);
  assert.equal(await page.getByText(/못 읽음/).count(), 0);
  await screenshot(page, 'first-reading-table');
});
