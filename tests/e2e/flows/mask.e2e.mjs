// The masking page of the mask edition against the real back end: a text-layer PDF's findings
// switched, a box drawn and the copy saved as pictures without text; an HWPX document's findings
// and a text added by hand turned into '*' in the saved copy; and "새로 시작" asking before it clears.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { copyFileSync, mkdirSync, readdirSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { after, before, test } from 'node:test';
import { promisify } from 'node:util';
import { eventually, launchBrowser, newPage, screenshot } from '../lib/browser.mjs';
import { findHarness, repo, startHarness } from '../lib/harness.mjs';

const run = promisify(execFile);

let harness;
let browser;
let page;
let docs;

const toasts = () => page.getByRole('status').allInnerTexts();
const hasToast = (...parts) => (t) => t.some((x) => parts.every((p) => x.includes(p)));
const listed = (name) => page.getByRole('list', { name: '파일 목록' }).getByRole('button').filter({ hasText: name }).first();
const maskedFolder = () => join(harness.home, 'Velmora', '개인정보_가림');
const OPTIONS = { kinds: ['rrn', 'phone', 'email', 'card', 'account', 'license', 'passport', 'name', 'address'], rrnFull: false, phoneFull: false, cardFull: false };

// The synthetic OCR models: the stand-in detector finds every dark group, the bar reader reads a
// black bar as "1". The page reads nothing without an engine loaded.
const OCR_CARD =
  'model_id: ocr_bars\nname: 합성 막대 OCR\ndescription: 합성 OCR 모델\ncategory: ocr\nfile: bar_reader.onnx\n' +
  'det_file: db_stub.onnx\ndict_file: keys.txt\ninput:\n  width: 320\n  height: 48\n  channels: 3\n' +
  '  preprocess: ocr\noutput:\n  type: sequence\npostprocess:\n  type: ctc_decode\n';

before(async () => {
  const models = join(process.env.TMPDIR ?? '/tmp', `velmora-mask-models-${process.pid}`);
  mkdirSync(models, { recursive: true });
  const fixture = (name) => join(repo, 'tests', 'fixtures', 'models', name);
  copyFileSync(join(repo, 'models', 'libpdfium.so'), join(models, 'libpdfium.so'));
  copyFileSync(fixture('db_stub.onnx'), join(models, 'db_stub.onnx'));
  copyFileSync(fixture('bar_reader.onnx'), join(models, 'bar_reader.onnx'));
  writeFileSync(join(models, 'keys.txt'), '1\n');
  writeFileSync(join(models, 'ocr_bars.yaml'), OCR_CARD);
  harness = await startHarness({ edition: 'mask', models, cleanup: [models] });
  // The sample documents come from the test tool built beside the harness.
  docs = join(harness.root, 'docs');
  const makeDocs = join(dirname(dirname(dirname(findHarness('mask')))), 'tests', 'make_docs');
  await run(makeDocs, [docs]);
  browser = await launchBrowser();
  page = await newPage(browser);
  await page.goto(harness.url);
  await page.getByRole('heading', { name: '개인정보 가리기' }).waitFor();
  await page.getByRole('button', { name: '로드', exact: true }).click();
  await eventually(toasts, hasToast('합성 막대 OCR 로드 완료'), 'OCR card loaded');
});

after(async () => {
  await browser?.close();
  await harness?.stop();
});

test('masks a text-layer PDF: one finding off, one box drawn, the copy has no text left', async () => {
  const pdf = join(harness.root, '주문서.pdf');
  copyFileSync(join(repo, 'tests', 'fixtures', 'pdf', 'personal.pdf'), pdf);
  await harness.drop([pdf]);
  await page.getByText('PDF 글자로 찾음').waitFor();
  await eventually(toasts, hasToast('1개 파일에서', '곳을 찾았어요'), 'scan summary');
  const boxes = page.getByTitle(/— 눌러서 가리지 않기$/);
  // The side panel counts the boxes that are on, on the page shown.
  await page.getByText('1 / 2 쪽').waitFor();
  const found = await boxes.count();
  assert.ok(found >= 2, `found ${found}`);
  await page.getByText(`가릴 곳 ${found}`).waitFor();

  await boxes.first().click();
  await page.getByText(`가릴 곳 ${found - 1}`).waitFor();
  const picture = await page.getByRole('img', { name: '쪽 그림' }).boundingBox();
  const at = (x, y) => [picture.x + x * picture.width, picture.y + y * picture.height];
  await page.mouse.move(...at(0.6, 0.02));
  await page.mouse.down();
  await page.mouse.move(...at(0.9, 0.06), { steps: 4 });
  await page.mouse.up();
  await page.getByText(`가릴 곳 ${found}`).waitFor();
  await screenshot(page, 'mask-pdf');

  await page.getByRole('button', { name: '가린 파일 저장' }).click();
  await eventually(toasts, hasToast('가린 파일을 저장했어요'), 'saved');
  await page.getByRole('button', { name: '저장됨 — 다시 저장' }).waitFor();
  const copy = readdirSync(maskedFolder()).find((f) => f.endsWith('.pdf'));
  assert.ok(copy, readdirSync(maskedFolder()).join(', '));
  const { stdout } = await run('pdftotext', [join(maskedFolder(), copy), '-']);
  assert.equal(stdout.replace(/[\s\f]/g, ''), '');
});

test('masks an HWPX document: its findings and a text added by hand become * in the copy', async () => {
  await harness.drop([join(docs, 'sample.hwpx')]);
  await listed('sample.hwpx').click();
  await page.getByText('한글 문서 (HWPX) 글자로 찾음').waitFor();
  await page.getByRole('checkbox', { name: '모든 문단 보기 (6)' }).check();
  await page.getByText('개인정보 가림 예시 문서').waitFor();
  const manual = page.getByRole('textbox', { name: '가릴 글자' });
  await manual.fill('예시');
  await manual.press('Enter');
  await eventually(toasts, hasToast("'예시'", '곳을 더했어요'), 'manual text added');
  await screenshot(page, 'mask-hwpx');

  await page.getByRole('button', { name: '가린 파일 저장' }).click();
  await eventually(toasts, hasToast('가린 파일을 저장했어요'), 'saved');
  const copy = readdirSync(maskedFolder()).find((f) => f.endsWith('.hwpx'));
  assert.ok(copy, readdirSync(maskedFolder()).join(', '));
  const path = join(maskedFolder(), copy);

  const scan = await harness.invoke('mask_doc_scan', { path, options: OPTIONS });
  const text = scan.paras.join('\n');
  assert.ok(text.includes('*'), text);
  for (const hidden of ['예시', '010-1234-5678', '900101-1234567', 'hong@example.com']) {
    assert.ok(!text.includes(hidden), `${hidden} left in ${text}`);
  }
  const { stdout } = await run('unzip', ['-p', path, 'Contents/section0.xml'], { maxBuffer: 16 << 20 });
  assert.ok(stdout.includes('*'));
  for (const hidden of ['예시', '010-1234-5678', '900101-1234567']) assert.ok(!stdout.includes(hidden), hidden);
});

test('새로 시작 asks before clearing unsaved files', async () => {
  await harness.drop([join(docs, 'sample.hwpx')]);
  await eventually(toasts, hasToast('1개 파일에서'), 'rescanned');
  const questions = [];
  page.once('dialog', (d) => {
    questions.push(d.message());
    void d.accept();
  });
  await page.getByRole('button', { name: '새로 시작' }).click();
  await eventually(toasts, hasToast('목록을 비웠어요'), 'cleared');
  assert.equal(questions.length, 1);
  assert.match(questions[0], /^저장하지 않은 파일이 [1-9]개 있어요\. 모두 비우고 처음부터 할까요\?$/);
  await page.getByText('여기에 사진·PDF·한글 문서를 끌어 놓으세요').waitFor();
});
