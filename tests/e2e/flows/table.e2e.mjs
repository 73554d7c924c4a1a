// The table edition's page against the real back end: what it takes and its stored options; a
// typed-table PDF and a bar-table picture read, corrected and saved as one workbook; a PDF with a
// password; the time from a keystroke in a cell of a 500-row page to its repaint (reported); and
// two browser-printed tables read without the lines printed around them, with their columns apart,
// and joined under one header.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { copyFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { eventually, screenshot } from '../lib/browser.mjs';
import { openEdition } from '../lib/edition.mjs';
import { repo } from '../lib/harness.mjs';
import { writeOcrModels } from '../lib/ocr_models.mjs';
import { barTableBmp, tablePdf } from '../lib/table_docs.mjs';

let app;
let harness;
let browser;
let page;

const fixture = (...parts) => join(repo, 'tests', 'fixtures', ...parts);
const toasts = () => page.getByRole('status').allInnerTexts();
const fileList = () => page.getByRole('list', { name: '파일 목록' });
const cell = (name) => page.getByRole('textbox', { name, exact: true });

before(async () => {
  app = await openEdition('table', { models: writeOcrModels, heading: '표 → 엑셀' });
  ({ harness, browser, page } = app);
});

after(() => app?.close());

test('refuses files that are not pictures or PDFs, and keeps its options over a reload', async () => {
  await page.getByText('여기에 표 사진이나 PDF 를 끌어 놓으세요').waitFor();
  assert.ok(await page.getByRole('button', { name: '엑셀로 저장' }).isDisabled());
  await harness.drop([join(harness.home, '보고서.docx')]);
  await eventually(toasts, (t) => t.some((x) => x.includes('사진(PNG·JPG)이나 PDF 를 넣어 주세요')), 'refusal notice');
  await page.getByText('여기에 표 사진이나 PDF 를 끌어 놓으세요').waitFor();
  assert.ok((await toasts()).some((x) => x.includes('넣지 않은 파일: 보고서.docx')), 'the refused file is named');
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

  // In the smallest window the side columns give way: the saved line stays one line, the grid wide.
  const roomy = page.viewportSize();
  await page.setViewportSize({ width: 1024, height: 640 });
  const saved = await page.getByText('저장했어요 · 명단_표.xlsx').boundingBox();
  const grid = await page.getByRole('table', { name: '찾은 표' }).locator('..').boundingBox();
  assert.ok(saved && saved.height < 30, `saved line ${JSON.stringify(saved)} wraps at 1024×640`);
  assert.ok(grid && grid.width >= 280, `grid ${JSON.stringify(grid)} squeezed at 1024×640`);
  await screenshot(page, 'table-saved-1024');
  await page.setViewportSize(roomy);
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

// A table printed to PDF by the browser, with its date and title line above and its address and
// page number below, as printing a web page gives.
async function printedTable(path, rows) {
  const doc = await browser.newPage();
  const cells = (row, tag) => row.map((c) => `<${tag}>${c}</${tag}>`).join('');
  await doc.setContent(
    '<!doctype html><html lang="ko"><head><meta charset="utf-8"><title>직원 명단</title>' +
      '<style>table{border-collapse:collapse}td,th{border:1px solid #999;padding:4px 8px}</style></head><body>' +
      `<h2>직원 명단</h2><table><tr>${cells(rows[0], 'th')}</tr>` +
      rows.slice(1).map((r) => `<tr>${cells(r, 'td')}</tr>`).join('') +
      '</table></body></html>',
  );
  const line = 'font-size:9px;width:100%;display:flex;justify-content:space-between;padding:0 24px';
  await doc.pdf({
    path,
    format: 'A4',
    displayHeaderFooter: true,
    headerTemplate: `<div style="${line}"><span class="date"></span><span class="title"></span><span></span></div>`,
    footerTemplate: `<div style="${line}"><span class="url"></span><span><span class="pageNumber"></span>/<span class="totalPages"></span></span></div>`,
    margin: { top: '40px', bottom: '40px', left: '30px', right: '30px' },
  });
  await doc.close();
}

// The grid of the selected page as rows of cell texts.
const gridRows = () =>
  page.evaluate(() => {
    const rows = [];
    for (const input of document.querySelectorAll('[aria-label="찾은 표"] input')) {
      const [, col, row] = /^([A-Z])(\d+)$/.exec(input.getAttribute('aria-label') ?? '') ?? [];
      if (!col) continue;
      (rows[Number(row) - 1] ??= [])[col.charCodeAt(0) - 65] = input.value;
    }
    return rows;
  });

// Each cell of the workbook's first sheet with its text and number format.
function sheetCells(path) {
  const part = (name) => spawnSync('unzip', ['-p', path, name], { encoding: 'utf8' }).stdout;
  const shared = [...part('xl/sharedStrings.xml').matchAll(/<si>(.*?)<\/si>/gs)].map((m) => m[1].replace(/<[^>]+>/g, ''));
  const styles = part('xl/styles.xml');
  const codes = new Map([...styles.matchAll(/<numFmt numFmtId="(\d+)" formatCode="([^"]*)"/g)].map((m) => [m[1], m[2]]));
  const xfs = /<cellXfs[^>]*>(.*?)<\/cellXfs>/s.exec(styles)?.[1] ?? '';
  const formats = [...xfs.matchAll(/<xf [^>]*?numFmtId="(\d+)"/g)].map((m) => codes.get(m[1]) ?? 'General');
  return [...part('xl/worksheets/sheet1.xml').matchAll(/<c r="([A-Z]+)(\d+)"([^>]*?)(?:\/>|>(?:<v>(.*?)<\/v>)?<\/c>)/g)].map(
    ([, col, row, attrs, value]) => ({
      col,
      row: Number(row),
      text: /t="s"/.test(attrs) ? shared[Number(value)] : value,
      format: formats[Number(/ s="(\d+)"/.exec(attrs)?.[1] ?? 0)] ?? 'General',
    }),
  );
}

test('keeps the columns of browser-printed tables apart and joins two of them under one header', async () => {
  const header = ['사번', '성명', '부서', '월급'];
  const first = join(harness.root, '명단_1월.pdf');
  const second = join(harness.root, '명단_2월.pdf');
  await printedTable(first, [header, ['1001', '김민수', '영업부', '4,500'], ['1002', '이영희', '총무부', '3,250.5']]);
  await printedTable(second, [header, ['1003', '박철수', '개발부', '5,000']]);
  // Only these two go into the workbook.
  const startOver = page.getByRole('button', { name: '새로 시작' });
  if (await startOver.isEnabled()) {
    page.once('dialog', (d) => void d.accept());
    await startOver.click();
  }
  await page.getByText('여기에 표 사진이나 PDF 를 끌어 놓으세요').waitFor();
  const load = page.getByRole('button', { name: '로드', exact: true });
  if (await load.count()) {
    await load.click();
    await eventually(toasts, (t) => t.some((x) => x.includes('합성 막대 OCR 로드 완료')), 'model loaded');
  }
  await harness.drop([first, second]);
  await eventually(toasts, (t) => t.some((x) => /2개 파일에서 표 \d+줄을 찾았어요/.test(x)), 'scan notice');
  await fileList().getByText('명단_1월.pdf').click();
  await page.getByText('원본 (PDF 글자로 읽음)').waitFor();
  // The title and date line above the table and the page's address below it are no rows of it.
  assert.deepEqual(
    await gridRows(),
    [header, ['1001', '김민수', '영업부', '4,500'], ['1002', '이영희', '총무부', '3,250.5']],
  );
  await screenshot(page, 'table-printed');

  const out = join(harness.root, '명단_합침.xlsx');
  await harness.queueDialogAnswers([out]);
  await page.getByRole('button', { name: '엑셀로 저장' }).click();
  await page.getByText('저장했어요 · 명단_합침.xlsx').waitFor();
  const cells = sheetCells(out);
  // One header row on top, then both tables' rows, and nothing of the pages around them.
  assert.deepEqual(
    cells.filter((c) => c.row === 1).map((c) => c.text),
    header,
    JSON.stringify(cells),
  );
  assert.equal(cells.filter((c) => c.text === '사번').length, 1, JSON.stringify(cells));
  assert.equal(Math.max(...cells.map((c) => c.row)), 4, JSON.stringify(cells));
  const number = (value) => cells.find((c) => c.text === value);
  assert.equal(number('4500')?.format, '#,##0');
  assert.equal(number('5000')?.format, '#,##0');
  assert.equal(number('3250.5')?.format, '#,##0.##');
});
