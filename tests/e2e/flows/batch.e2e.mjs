// The batch page of the full edition against the real back end: pictures, a PDF counted into its
// pages and a PDF behind a password added through the file dialog, run to "배치 완료", and both
// exports checked on disk; with a deliberately slow classifier, a job killed with the harness and
// resumed after a restart on the same data folder, and a cancelled job listed and discarded.
import assert from 'node:assert/strict';
import { copyFileSync, existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { eventually, screenshot } from '../lib/browser.mjs';
import { openEdition } from '../lib/edition.mjs';
import { repo } from '../lib/harness.mjs';

let app;
let harness;
let browser;
let page;

const fixture = (...parts) => join(repo, 'tests', 'fixtures', ...parts);
const toasts = () => page.getByRole('status').allInnerTexts();
const CLASSIFIER_CARD =
  'model_id: cls_probs\nname: 합성 분류\ndescription: 합성 분류 모델\ncategory: classification\n' +
  'file: classifier_probs.onnx\ninput:\n  width: 320\n  height: 240\n  channels: 3\noutput:\n' +
  '  type: classification\npostprocess:\n  type: softmax_topk\n';

const SLOW_CARD = CLASSIFIER_CARD.replace('cls_probs', 'slow_cls').replace('classifier_probs.onnx', 'slow_classifier.onnx');
const LONG_WAIT_MS = 90_000;

// Another harness of the full edition on its batch page, in the flow's browser.
const batchEdition = (options) => openEdition('full', { browser, section: '배치 처리', ...options });

// Fills a models folder with the PDF engine and the classifier `onnx` under its card `id`.
const classifierModels = (id, onnx, card) => (dir) => {
  copyFileSync(join(repo, 'models', 'libpdfium.so'), join(dir, 'libpdfium.so'));
  copyFileSync(fixture('models', onnx), join(dir, onnx));
  writeFileSync(join(dir, `${id}.yaml`), card);
};
const fastModels = classifierModels('cls_probs', 'classifier_probs.onnx', CLASSIFIER_CARD);
const slowModels = classifierModels('slow_cls', 'slow_classifier.onnx', SLOW_CARD);

function pictureCopies(dir, count) {
  mkdirSync(dir, { recursive: true });
  return Array.from({ length: count }, (_, i) => {
    const path = join(dir, `사진_${String(i + 1).padStart(3, '0')}.jpg`);
    copyFileSync(join(repo, 'models', 'test_image.jpg'), path);
    return path;
  });
}

async function queueAndStart(p, h, paths) {
  await h.queueDialogAnswers([paths]);
  await p.getByRole('button', { name: '파일 추가' }).click();
  const start = p.getByRole('button', { name: `${paths.length}장 처리` });
  await start.waitFor();
  await start.click();
  await p.getByRole('button', { name: '취소' }).waitFor();
}

const doneCount = async (p) => {
  const text = await p.getByTestId('batch-figures').innerText();
  return Number((/진행\s*([\d,]+)\s*\//.exec(text)?.[1] ?? '0').replace(/,/g, ''));
};

before(async () => {
  app = await openEdition('full', { models: fastModels, section: '배치 처리' });
  ({ harness, browser, page } = app);
});

after(() => app?.close());

test('runs pictures and PDF pages to the end and exports them as JSONL and CSV', async () => {
  await page.getByText('처리할 이미지나 PDF 를 추가하세요').waitFor();
  const pictures = ['가.jpg', '나.jpg'].map((name) => {
    const path = join(harness.root, name);
    copyFileSync(join(repo, 'models', 'test_image.jpg'), path);
    return path;
  });
  const pages = join(harness.root, '세쪽.pdf');
  copyFileSync(fixture('pdf', 'three_pages.pdf'), pages);
  const locked = join(harness.root, '잠김.pdf');
  copyFileSync(fixture('pdf', 'aes256_user.pdf'), locked);

  await harness.queueDialogAnswers([[...pictures, pages, locked]]);
  await page.getByRole('button', { name: '파일 추가' }).click();
  const prompt = page.getByRole('dialog', { name: 'PDF 암호' });
  await prompt.waitFor();
  await prompt.getByPlaceholder('암호').fill('user-pw');
  await prompt.getByRole('button', { name: '열기' }).click();
  await page.getByRole('button', { name: '8장 처리' }).waitFor();
  // The same files again add nothing.
  await harness.queueDialogAnswers([[pictures[0], pages]]);
  await page.getByRole('button', { name: '파일 추가' }).click();
  await page.getByRole('button', { name: '8장 처리' }).waitFor();
  await screenshot(page, 'batch-queue');

  await page.getByRole('button', { name: '8장 처리' }).click();
  await eventually(toasts, (t) => t.some((x) => x.includes('배치 완료: 8건')), 'completion notice');
  await page.getByText('처리 결과').waitFor();
  await screenshot(page, 'batch-done');

  const jsonl = join(harness.root, '결과.jsonl');
  await harness.queueDialogAnswers([jsonl]);
  await page.getByRole('button', { name: 'JSONL' }).click();
  await eventually(toasts, (t) => t.some((x) => x.includes(`JSONL 8건 저장 → ${jsonl}`)), 'JSONL notice');
  const lines = readFileSync(jsonl, 'utf8').split('\n');
  assert.equal(lines.pop(), '');
  assert.equal(lines.length, 8);
  const records = lines.map((l) => JSON.parse(l));
  assert.deepEqual(
    records.map((r) => r.file_name),
    ['가.jpg', '나.jpg', '세쪽.pdf · 1쪽', '세쪽.pdf · 2쪽', '세쪽.pdf · 3쪽', '잠김.pdf · 1쪽', '잠김.pdf · 2쪽', '잠김.pdf · 3쪽'],
  );
  assert.equal(records[3].file_path, `${pages}#p2`);
  assert.ok(records.every((r) => r.result_type === 'classification' && r.model_id === 'cls_probs'));

  const csv = join(harness.root, '결과.csv');
  await harness.queueDialogAnswers([csv]);
  await page.getByRole('button', { name: 'CSV' }).click();
  await eventually(toasts, (t) => t.some((x) => x.includes(`CSV 8건 저장 → ${csv}`)), 'CSV notice');
  const bytes = readFileSync(csv);
  assert.deepEqual([...bytes.subarray(0, 3)], [0xef, 0xbb, 0xbf]);
  const rows = bytes.subarray(3).toString('utf8').split('\n');
  assert.equal(rows[0], 'file_name,model_id,result_type,image_size,processing_time_ms,text,confidence,detections,error');
  assert.equal(rows.length, 10);
  // The classifier's best class is its text and its probability 0.7 the confidence, widened.
  assert.match(rows[1], /^가\.jpg,cls_probs,classification,1280x720,\d+,class_1,0\.699999988079071,,""$/);
  assert.deepEqual(readdirSync(harness.root).filter((n) => n.includes('.vlm-tmp')), []);
  await screenshot(page, 'batch-exported');
});

test('resumes a job after the program was killed, on the same data folder', async () => {
  // Both runs use one models folder, removed with the second.
  const models = mkdtempSync(join(tmpdir(), 'velmora-e2e-models-'));
  slowModels(models);
  let first = await batchEdition({ models });
  let second;
  try {
    const p = first.page;
    await queueAndStart(p, first.harness, pictureCopies(join(first.harness.root, '사진'), 120));
    // A chunk of 8 is written to the job file after its results are shown, so 24 shown means at
    // least 16 stored.
    await eventually(() => doneCount(p), (n) => n >= 24, '24 pictures done');
    await first.harness.kill();
    await p.close();

    second = await batchEdition({ models, root: first.harness.root, cleanup: [models] });
    first = null;
    const q = second.page;
    const pending = q.getByTestId('batch-pending');
    await pending.waitFor();
    const line = await pending.innerText();
    assert.match(line, /에 시작한 작업 — \d+\/120건 처리됨/);
    assert.ok(Number(/— (\d+)\/120/.exec(line)?.[1]) >= 16);
    assert.match(line, /모델 slow_cls/);
    await screenshot(q, 'batch-pending');
    await pending.getByRole('button', { name: '이어서 하기' }).click();
    // The resumed job lists what is left beside the results it brings back.
    await q.getByTestId('batch-table').getByText('대기 중').first().waitFor();
    assert.equal(await q.getByText('처리할 이미지나 PDF 를 추가하세요').count(), 0);
    await q.getByText('배치 완료: 120건').waitFor({ timeout: LONG_WAIT_MS });
    assert.equal(await doneCount(q), 120);
    assert.equal(await q.getByTestId('batch-pending').count(), 0);
    // The results of the killed run came back: the table and both exports hold every picture once.
    await q.getByText('처리 결과').waitFor();
    await q.getByText('120건', { exact: true }).waitFor();
    await screenshot(q, 'batch-resumed');
    const jsonl = join(second.harness.root, '이어서.jsonl');
    await second.harness.queueDialogAnswers([jsonl]);
    await q.getByRole('button', { name: 'JSONL' }).click();
    await eventually(() => q.getByRole('status').allInnerTexts(), (t) => t.some((x) => x.includes('JSONL 120건 저장')), 'JSONL notice');
    const names = readFileSync(jsonl, 'utf8').trimEnd().split('\n').map((l) => JSON.parse(l).file_name);
    assert.deepEqual(names, Array.from({ length: 120 }, (_, i) => `사진_${String(i + 1).padStart(3, '0')}.jpg`));
    const csv = join(second.harness.root, '이어서.csv');
    await second.harness.queueDialogAnswers([csv]);
    await q.getByRole('button', { name: 'CSV' }).click();
    await eventually(() => q.getByRole('status').allInnerTexts(), (t) => t.some((x) => x.includes('CSV 120건 저장')), 'CSV notice');
    assert.equal(readFileSync(csv, 'utf8').trimEnd().split('\n').length, 121);
    const batchDir = join(second.harness.dataHome, 'com.corlane.velmora', 'batch');
    assert.deepEqual(existsSync(batchDir) ? readdirSync(batchDir) : [], [], 'the job file and its results are gone');
    await q.close();
  } finally {
    if (first) {
      await first.close();
      rmSync(models, { recursive: true, force: true });
    }
    await second?.close();
  }
});

test('lists a cancelled job as pending and discards it', async () => {
  const { harness: h, page: p, close } = await batchEdition({ models: slowModels });
  try {
    // A path that is not there (typed into the dialog) is refused when added.
    await h.queueDialogAnswers([[join(h.root, '없는.jpg')]]);
    await p.getByRole('button', { name: '파일 추가' }).click();
    await eventually(
      () => p.getByRole('status').allInnerTexts(),
      (t) => t.some((x) => x.includes('파일 추가 실패') && x.includes('없는.jpg: 파일을 찾을 수 없습니다.')),
      'missing picture refused',
    );
    await queueAndStart(p, h, pictureCopies(join(h.root, '사진'), 80));
    // "취소 중…" shows only until the item in hand is done, which a busy machine can finish
    // between two polls; the page notes it the moment it is drawn.
    await p.evaluate(() => {
      const seen = () => [...document.querySelectorAll('button')].some((b) => b.textContent.includes('취소 중…'));
      new MutationObserver((_, observer) => {
        if (!seen()) return;
        window.sawStopping = true;
        observer.disconnect();
      }).observe(document.body, { subtree: true, childList: true, characterData: true });
    });
    await p.getByRole('button', { name: '취소' }).click();
    await eventually(() => p.evaluate(() => window.sawStopping === true), (seen) => seen, '"취소 중…" shown');
    await eventually(
      () => p.getByRole('status').allInnerTexts(),
      (t) => t.some((x) => /배치 취소\s*\d+\/80건까지 처리했습니다\. "이어서 하기" 로 남은 것을 처리할 수 있습니다\./.test(x)),
      'cancel notice',
    );
    const pending = p.getByTestId('batch-pending');
    await pending.waitFor();
    assert.match(await pending.innerText(), /\d+\/80건 처리됨/);
    await screenshot(p, 'batch-cancelled');
    await pending.getByRole('button', { name: '버리기' }).click();
    await eventually(() => p.getByTestId('batch-pending').count(), (n) => n === 0, 'pending list emptied');
    assert.deepEqual(await h.invoke('batch_pending'), []);
  } finally {
    await close();
  }
});
