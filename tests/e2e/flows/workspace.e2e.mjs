// The workspace page of the doc edition against the real back end and the synthetic OCR models: a
// dropped picture read into lines and boxes; a receipt PDF's fields checked, fixed and kept in the
// ledger, the history and a CSV file; a three-page PDF read page by page; a PDF behind a password;
// and the time from hovering a line, and from editing a field, to the repaint on a 300-line page
// (reported).
import assert from 'node:assert/strict';
import { existsSync, readFileSync, writeFileSync } from 'node:fs';
import { basename, join } from 'node:path';
import { after, before, test } from 'node:test';
import { eventually, nextRequest, screenshot, toastCovers } from '../lib/browser.mjs';
import { openEdition } from '../lib/edition.mjs';
import { repo } from '../lib/harness.mjs';
import { koreanPdf } from '../lib/korean_pdf.mjs';
import { writeOcrModels } from '../lib/ocr_models.mjs';
import { barTableBmp } from '../lib/table_docs.mjs';

let app;
let harness;
let page;

const fixture = (...parts) => join(repo, 'tests', 'fixtures', ...parts);
const toasts = () => page.getByRole('status').allInnerTexts();
const hasToast = (...parts) => (t) => t.some((x) => parts.every((p) => x.includes(p)));
const fieldsCard = () => page.getByRole('region', { name: '항목 추출' });
const reviewCard = () => page.getByRole('region', { name: '사람 검증' });
const boxes = () => page.getByTestId('workspace-boxes').locator('g[data-box]');
const figure = (label) => page.getByText(label, { exact: true }).locator('..');

// Opens a file through the "이미지 / PDF" dialog: "다른 파일" once a file is shown, else the drop area.
async function openThroughDialog(path) {
  await harness.queueDialogAnswers([path]);
  const other = page.getByRole('button', { name: '다른 파일' });
  await (await other.isVisible() ? other : page.getByRole('button', { name: /이미지를 끌어다 놓거나 클릭하세요/ })).click();
}

const RECEIPT = [
  [230, 780, '영수증'],
  [60, 740, '카페 온새미로'],
  [60, 715, '서울 마포구 와우산로 12'],
  [60, 690, '2025-06-01 09:30'],
  [60, 670, '품명'],
  [330, 670, '수량'],
  [450, 670, '금액'],
  [60, 650, '아메리카노'],
  [330, 650, '2'],
  [450, 650, '9,000'],
  [60, 625, '카페라떼'],
  [330, 625, '1'],
  [450, 625, '5,000'],
  [60, 600, '치즈케이크'],
  [330, 600, '1'],
  [450, 600, '6,500'],
  [60, 560, '합계'],
  [450, 560, '20,500'],
  [60, 535, '현금 20,500'],
];

before(async () => {
  app = await openEdition('doc', { models: writeOcrModels, section: '작업 공간' });
  ({ harness, page } = app);
});

after(() => app?.close());

test('shows a dropped picture and reads it into lines with their boxes', async () => {
  await page.getByText('이미지를 끌어다 놓거나 클릭하세요').waitFor();
  await page.getByText('엔진 미로드 — 추론 시 자동 로드').waitFor();
  const picture = join(harness.root, '막대.bmp');
  writeFileSync(picture, barTableBmp(3, 2));
  await harness.drop([picture]);
  await page.getByRole('img', { name: '입력 이미지' }).waitFor();
  await page.getByText('막대.bmp', { exact: true }).waitFor();
  await page.getByText('추론 준비 완료').waitFor();

  await page.getByRole('button', { name: '추론 시작' }).click();
  await eventually(toasts, hasToast('합성 막대 OCR 로드 완료'), 'model loaded through the frame');
  await page.getByRole('button', { name: '다시 추론' }).waitFor();
  await page.getByText('텍스트 인식 결과').waitFor();
  assert.equal(await figure('텍스트 줄').innerText(), '텍스트 줄\n6');
  assert.equal(await boxes().count(), 6);
  assert.equal(await boxes().first().locator('rect').getAttribute('stroke'), '#38bdf8');
  await page.getByText('합성 막대 OCR · 320×48').waitFor();
  await screenshot(page, 'workspace-picture');
});

test('checks, fixes and keeps a receipt PDF in the ledger and the history', async () => {
  // The database the ledger and the history share, made on the history page.
  await page.getByRole('button', { name: /처리 이력/ }).first().click();
  await harness.queueDialogAnswers([join(harness.root, 'velmora.db')]);
  await page.getByRole('button', { name: '새 DB 만들기' }).click();
  await eventually(toasts, hasToast('DB 연결됨'), 'database connected');
  await page.getByRole('button', { name: /작업 공간/ }).first().click();

  const receipt = join(harness.root, 'receipt.pdf');
  writeFileSync(receipt, koreanPdf(RECEIPT));
  await openThroughDialog(receipt);
  await page.getByText('receipt.pdf#p1', { exact: true }).waitFor();
  await page.getByRole('main').getByText('PDF 1쪽').waitFor();
  assert.equal(await page.getByRole('group', { name: '쪽' }).count(), 0);

  await page.getByRole('button', { name: '추론 시작' }).click();
  await page.getByText('PDF 글자 직접 추출').waitFor();
  const fields = fieldsCard();
  await fields.waitFor();
  // At 1280×800 the editor leads the right column, and a line's delete button keeps clear of the
  // list's scrollbar, overlay or not.
  const editorTop = (await fields.boundingBox()).y;
  assert.ok(editorTop < 200, `the editor starts ${editorTop}px down`);
  await fields.getByRole('button', { name: '줄 추가' }).click();
  const added = fields.getByRole('group', { name: /^품목 \d+$/ }).last();
  const list = await added.locator('..').boundingBox();
  const bin = await added.getByRole('button', { name: '줄 삭제' }).boundingBox();
  assert.ok(bin.x + bin.width <= list.x + list.width - 12, `the bin ends ${list.x + list.width - bin.x - bin.width}px before the list's edge`);
  await added.getByRole('button', { name: '줄 삭제' }).click();
  await screenshot(page, 'workspace-editor');
  assert.equal(await fields.getByRole('textbox', { name: '거래처' }).inputValue(), '카페 온새미로');
  const total = fields.getByRole('textbox', { name: '합계' });
  assert.equal(await total.inputValue(), '20,500');

  await total.fill('');
  await fields.getByText('합계 금액이 비어 있습니다.').waitFor();
  await total.fill('20500');
  await eventually(() => fields.getByRole('list', { name: '확인할 점' }).count(), (n) => n === 0, 'warning gone');

  await fields.getByRole('button', { name: '장부에 저장' }).click();
  await eventually(toasts, hasToast('장부 #1 에 저장됨'), 'first ledger save');
  await fields.getByRole('button', { name: '장부 수정 저장' }).click();
  await eventually(toasts, hasToast('장부 #1 수정됨'), 'second ledger save');

  const review = reviewCard();
  await review.getByRole('textbox', { name: '검증 텍스트' }).fill('카페 온새미로 20,500');
  await review.getByText('수정됨', { exact: true }).waitFor();
  await review.getByRole('textbox', { name: '검증자' }).fill('김검증');
  await review.getByRole('button', { name: '내용 확인 — 검증 완료로 표시' }).click();
  await review.getByRole('button', { name: '장부·이력에 저장' }).click();
  await eventually(toasts, hasToast('장부 #1 수정됨', '검증 완료 상태로 저장했습니다.'), 'checked save');
  await screenshot(page, 'workspace-receipt');
  // The notices leave the buttons just pressed free.
  assert.equal(await toastCovers(page, review.getByRole('button', { name: '장부·이력에 저장' })), false);
  assert.equal(await toastCovers(page, review.getByRole('button', { name: 'CSV' })), false);

  const stored = await harness.invoke('ledger_list');
  assert.equal(stored.length, 1);
  assert.equal(stored[0].vendor, '카페 온새미로');
  assert.equal(stored[0].total_amount, 20500);

  // "CSV" proposes a name in the save dialog; the file holds the checked text as the row's text.
  const csv = join(harness.root, 'result_receipt.csv');
  await harness.queueDialogAnswers([csv]);
  const asked = nextRequest(page, 'plugin:dialog|save');
  await review.getByRole('button', { name: 'CSV', exact: true }).click();
  assert.equal(basename((await asked).postDataJSON().options.defaultPath), 'result_receipt.csv');
  await eventually(toasts, hasToast('내보내기 완료', `CSV 1건 저장 → ${csv}`), 'CSV notice');
  assert.ok(existsSync(csv));
  const bytes = readFileSync(csv);
  assert.deepEqual([...bytes.subarray(0, 3)], [0xef, 0xbb, 0xbf]);
  const rows = bytes.subarray(3).toString('utf8').split('\n');
  assert.equal(rows[0], 'file_name,model_id,result_type,image_size,processing_time_ms,text,confidence,detections,error');
  assert.equal(rows.length, 3);
  assert.equal(rows[2], '');
  assert.match(rows[1], /^receipt\.pdf#p1,.*,"카페 온새미로 20,500",/);

  await page.getByRole('button', { name: /처리 이력/ }).first().click();
  await page.getByRole('row').filter({ hasText: 'receipt.pdf' }).first().waitFor();
  await page.getByRole('button', { name: /작업 공간/ }).first().click();
  await fields.getByRole('button', { name: '장부 #1 보기' }).click();
  await page.getByRole('heading', { name: /장부/ }).first().waitFor();
  await page.getByRole('row').filter({ hasText: '카페 온새미로' }).first().waitFor();
  await page.getByRole('button', { name: /작업 공간/ }).first().click();
});

test('reads every page of a three-page PDF and marks them', async () => {
  await openThroughDialog(fixture('pdf', 'three_pages.pdf'));
  await page.getByRole('main').getByText('PDF 3쪽').waitFor();
  const pages = page.getByRole('group', { name: '쪽' });
  assert.deepEqual(await pages.getByRole('button').allInnerTexts(), ['1p', '2p', '3p']);
  await page.getByRole('button', { name: '전체 페이지 추론' }).click();
  await eventually(toasts, hasToast('전체 3페이지 중 3페이지 추론 완료'), 'all pages notice');
  await eventually(() => pages.getByTitle('추론 완료').count(), (n) => n === 3, 'three dots');
  await screenshot(page, 'workspace-pages');
});

test('opens a PDF behind a password after the prompt', async () => {
  await openThroughDialog(fixture('pdf', 'aes256_user.pdf'));
  const prompt = page.getByRole('dialog', { name: 'PDF 암호' });
  await prompt.getByPlaceholder('암호').fill('user-pw');
  await prompt.getByRole('button', { name: '열기' }).click();
  await page.getByRole('main').getByText('PDF 3쪽').waitFor();
  await page.getByRole('img', { name: '입력 이미지' }).waitFor();
});

// The time from the first input event after `act` begins to the frame after the element `sel`
// satisfies `done` (a JavaScript expression of `el`, null when absent), measured in the page.
async function timeToRepaint(sel, done, act) {
  await page.evaluate(
    ([selector, expression]) => {
      const changed = new Function('el', `return ${expression}`);
      window.__repaint = new Promise((resolve, reject) => {
        let start = null;
        const begin = (e) => {
          if (start === null) start = e.timeStamp;
        };
        for (const type of ['mouseover', 'keydown']) document.addEventListener(type, begin, { capture: true, once: true });
        const observer = new MutationObserver(() => {
          if (start === null || !changed(document.querySelector(selector))) return;
          observer.disconnect();
          requestAnimationFrame(() => resolve(performance.now() - start));
        });
        observer.observe(document.body, { subtree: true, childList: true, attributes: true, characterData: true });
        setTimeout(() => reject(new Error(`${selector} never satisfied ${expression}`)), 10_000);
      });
    },
    [sel, done],
  );
  await act();
  return page.evaluate(() => window.__repaint);
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

test('hovering a line and editing a field repaint the 300-line page (times reported)', async () => {
  // 12 megapixels, 100 rows of three bar groups.
  const big = join(harness.root, '큰쪽.bmp');
  writeFileSync(big, barTableBmp(100, 3, { width: 4000, height: 3000 }));
  await harness.drop([big]);
  await page.getByText('큰쪽.bmp', { exact: true }).waitFor();
  await page.getByRole('button', { name: /추론 시작|다시 추론/ }).click();
  await figure('텍스트 줄').filter({ hasText: /^텍스트 줄\s*300$/ }).waitFor({ timeout: 120_000 });
  assert.equal(await boxes().count(), 300);

  const hovers = [];
  for (const n of [150, 12, 290, 75, 220]) {
    const line = page.locator('ol > li').nth(n - 1);
    await line.scrollIntoViewIfNeeded();
    await page.mouse.move(0, 0);
    hovers.push(
      await timeToRepaint(`[data-box="${n - 1}"] rect`, 'el !== null && el.getAttribute("fill-opacity") === "0.22"', () => line.hover()),
    );
    assert.equal(await page.locator(`[data-box="${n === 1 ? 1 : 0}"]`).getAttribute('opacity'), '0.35');
  }
  await page.mouse.move(0, 0);

  const fields = fieldsCard();
  const total = fields.getByRole('textbox', { name: '합계' });
  const edits = [];
  for (const digit of ['7', '8', '9']) {
    await total.fill('');
    await fields.getByText('합계 금액이 비어 있습니다.').waitFor();
    edits.push(
      await timeToRepaint(
        '[aria-label="확인할 점"]',
        'el === null || !el.textContent.includes("합계 금액이 비어 있습니다.")',
        () => total.press(digit),
      ),
    );
  }
  await screenshot(page, 'workspace-300-lines');
  const ms = (xs) => `${median(xs).toFixed(1)} ms (median of ${xs.map((x) => x.toFixed(1)).join(', ')})`;
  console.log(`300-line page: hover → box highlighted ${ms(hovers)}; field edit → check and repaint ${ms(edits)}`);
});
