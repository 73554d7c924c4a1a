// The table edition's page against the real back end: what it takes and its stored options; a
// typed-table PDF and a bar-table picture read, corrected and saved as one workbook; a PDF with a
// password; and the time from a keystroke in a cell of a 500-row page to its repaint (reported).
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { copyFileSync, existsSync, mkdtempSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { eventually, launchBrowser, newPage, screenshot } from '../lib/browser.mjs';
import { repo, startHarness } from '../lib/harness.mjs';
import { writeOcrModels } from '../lib/ocr_models.mjs';
import { barTableBmp, tablePdf } from '../lib/table_docs.mjs';

let harness;
let browser;
let page;
let models;

const fixture = (...parts) => join(repo, 'tests', 'fixtures', ...parts);
const toasts = () => page.getByRole('status').allInnerTexts();
const fileList = () => page.getByRole('list', { name: '파일 목록' });
const cell = (name) => page.getByRole('textbox', { name, exact: true });

before(async () => {
  models = mkdtempSync(join(tmpdir(), 'velmora-e2e-models-'));
  writeOcrModels(models);
  harness = await startHarness({ edition: 'table', models, cleanup: [models] });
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
  await harness.drop([join(harness.home, '보고서.docx')]);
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

test('reads a typed PDF and a bar-table picture, takes corrections, and saves them in the workbook', async () => {
  await page.getByRole('button', { name: '로드' }).click();
  await eventually(toasts, (t) => t.some((x) => x.includes('합성 막대 OCR 로드 완료')), 'model loaded');

  const pdf = join(harness.root, '명단.pdf');
  writeFileSync(
    pdf,
    tablePdf([
      [
        ['Name', 'Team', 'Amount'],
        ['Kim Hana', 'Sales', '1,200'],
        ['Lee Dul', 'Design', '3,400'],
      ],
      [
        ['Name', 'Team', 'Amount'],
        ['Park Set', 'Support', '560'],
      ],
    ]),
  );
  const picture = join(harness.root, '출석.bmp');
  writeFileSync(picture, barTableBmp(3, 3));
  await harness.drop([pdf, picture]);
  await eventually(toasts, (t) => t.some((x) => /2개 파일에서 표 \d+줄을 찾았어요/.test(x)), 'scan notice');

  await page.getByText('원본 (PDF 글자로 읽음)').waitFor();
  await page.getByText('1 / 2 쪽').waitFor();
  assert.equal(await cell('A2').inputValue(), 'Kim Hana');
  await cell('B2').fill('고친칸');
  await page.getByRole('button', { name: '3번 줄 빼기' }).click();
  assert.equal(await page.getByRole('textbox', { name: 'A3', exact: true }).count(), 0);
  await screenshot(page, 'table-pdf');

  await fileList().getByText('출석.bmp').click();
  await page.getByText('원본 (사진 글자 읽기 OCR)').waitFor();
  assert.equal(await cell('A1').inputValue(), '1');
  await page.getByRole('img', { name: '원본 (사진 글자 읽기 OCR)' }).waitFor();
  await screenshot(page, 'table-ocr');

  const out = join(harness.root, '명단_표.xlsx');
  await harness.queueDialogAnswers([out]);
  await page.getByRole('button', { name: '엑셀로 저장' }).click();
  await page.getByText('저장했어요 · 명단_표.xlsx').waitFor();
  const strings = spawnSync('unzip', ['-p', out, 'xl/sharedStrings.xml'], { encoding: 'utf8' }).stdout;
  assert.match(strings, /고친칸/);
  assert.doesNotMatch(strings, /Lee Dul/);
  assert.match(strings, /Park Set/);
  await screenshot(page, 'table-saved');
});

test('asks for the password of a protected PDF and then reads it', async () => {
  const locked = join(harness.root, '잠김.pdf');
  copyFileSync(fixture('pdf', 'aes256_user.pdf'), locked);
  await harness.drop([locked]);
  const prompt = page.getByRole('dialog', { name: 'PDF 암호' });
  await prompt.waitFor();
  assert.match(await prompt.innerText(), /잠김\.pdf/);
  await prompt.getByPlaceholder('암호').fill('user-pw');
  await prompt.getByRole('button', { name: '열기' }).click();
  await eventually(() => fileList().innerText(), (t) => /잠김\.pdf\s+3쪽 · \d+줄/.test(t), 'protected PDF read');
  await screenshot(page, 'table-password');
});

// Median milliseconds from a key press in the cell to the repaint after it, over `count` presses
// that add and remove one character, so the column's width stays as it is.
async function keystrokeToRepaint(name, count = 11) {
  await cell(name).click();
  const times = [];
  for (let i = 0; i < count; i++) {
    await page.evaluate(() => {
      window.__keyAt = 0;
      window.__paintedAt = 0;
      document.addEventListener(
        'keydown',
        () => {
          window.__keyAt = performance.now();
          requestAnimationFrame(() => setTimeout(() => (window.__paintedAt = performance.now()), 0));
        },
        { capture: true, once: true },
      );
    });
    await page.keyboard.press(i % 2 === 0 ? 'x' : 'Backspace');
    await page.waitForFunction(() => window.__paintedAt > 0);
    times.push(await page.evaluate(() => window.__paintedAt - window.__keyAt));
  }
  times.sort((a, b) => a - b);
  return times[Math.floor(times.length / 2)];
}

test('repaints a cell of a 500-row page soon after a keystroke (reported, not asserted)', async () => {
  // The same measure on a page of three rows tells what the browser itself takes here.
  await fileList().getByText('명단.pdf').click();
  const small = await keystrokeToRepaint('A2');
  const rows = Array.from({ length: 500 }, (_, i) => [`r${i + 1}`, `v${(i * 7) % 100}`, `${i * 3}`]);
  const tall = join(harness.root, '긴표.pdf');
  writeFileSync(tall, tablePdf([rows], { size: 1.2, lineGap: 1.6, colWidth: 40, height: 842 }));
  await harness.drop([tall]);
  await eventually(() => fileList().innerText(), (t) => /긴표\.pdf\s+1쪽 · 500줄/.test(t), 'long table read');
  const long = await keystrokeToRepaint('B250');
  console.log(`table page: keystroke to repaint, 500-row page ${long.toFixed(1)} ms (3-row page ${small.toFixed(1)} ms)`);
  assert.equal(await cell('B250').inputValue(), 'v43x');
  await screenshot(page, 'table-long');
});
