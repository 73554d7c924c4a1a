// The table edition's page against the real back end: what it takes, and its stored options.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { eventually, launchBrowser, newPage, screenshot } from '../lib/browser.mjs';
import { startHarness } from '../lib/harness.mjs';

let harness;
let browser;
let page;

const toasts = () => page.getByRole('status').allInnerTexts();

before(async () => {
  harness = await startHarness({ edition: 'table' });
  browser = await launchBrowser();
  page = await newPage(browser);
  await page.goto(harness.url);
  await page.getByRole('heading', { name: '표 → 엑셀' }).waitFor();
});

after(async () => {
  await browser?.close();
  await harness?.stop();
});

test('refuses files that are not pictures or PDFs, and keeps its options over a reload', async () => {
  await page.getByText('여기에 표 사진이나 PDF 를 끌어 놓으세요').waitFor();
  assert.ok(await page.getByRole('button', { name: '엑셀로 저장' }).isDisabled());
  await harness.drop([`${harness.home}/보고서.docx`]);
  await eventually(toasts, (t) => t.some((x) => x.includes('사진(PNG·JPG)이나 PDF 를 넣어 주세요')), 'refusal notice');
  await page.getByText('여기에 표 사진이나 PDF 를 끌어 놓으세요').waitFor();
  await screenshot(page, 'table-empty');

  await page.getByRole('checkbox', { name: '여러 장을 한 시트에 이어 붙이기' }).uncheck();
  await page.reload();
  await page.getByRole('heading', { name: '표 → 엑셀' }).waitFor();
  assert.equal(await page.getByRole('checkbox', { name: '여러 장을 한 시트에 이어 붙이기' }).isChecked(), false);
  assert.equal(await page.getByRole('checkbox', { name: '첫 줄은 머리줄 (이어 붙일 때 한 번만)' }).isChecked(), true);
  await page.getByRole('checkbox', { name: '여러 장을 한 시트에 이어 붙이기' }).check();
});
