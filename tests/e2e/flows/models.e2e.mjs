// The models page of the table edition over a models folder of synthetic OCR models: one ready card
// and one whose detector is missing. Also times the page with 60 entries (reported, not asserted).
import assert from 'node:assert/strict';
import { copyFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { eventually, screenshot } from '../lib/browser.mjs';
import { openEdition } from '../lib/edition.mjs';
import { repo } from '../lib/harness.mjs';

let app;
let page;
let models;

const fixture = (name) => join(repo, 'tests', 'fixtures', 'models', name);

function ocrCard(id, name, det) {
  return (
    `model_id: ${id}\nname: ${name}\ndescription: 합성 OCR 모델\ncategory: ocr\nfile: rec.onnx\ndet_file: ${det}\n` +
    'dict_file: keys.txt\ninput:\n  width: 320\n  height: 48\n  channels: 3\n  preprocess: ocr\n' +
    'output:\n  type: sequence\npostprocess:\n  type: ctc_decode\n'
  );
}

const card = (name) => page.getByRole('article', { name });
const picker = () => page.getByRole('button', { expanded: false }).filter({ hasText: /합성|모델 선택/ }).first();

// One ready card and one whose detector is missing.
function twoCards(dir) {
  copyFileSync(fixture('constant.onnx'), join(dir, 'rec.onnx'));
  copyFileSync(fixture('yolo_test.onnx'), join(dir, 'det.onnx'));
  writeFileSync(join(dir, 'keys.txt'), 'a\nb\nc\n');
  writeFileSync(join(dir, 'ocr_ready.yaml'), ocrCard('ocr_ready', '합성 OCR 준비됨', 'det.onnx'));
  writeFileSync(join(dir, 'ocr_nodet.yaml'), ocrCard('ocr_nodet', '합성 OCR 검출기 없음', 'missing_det.onnx'));
}

before(async () => {
  app = await openEdition('table', { models: twoCards, section: '모델 관리' });
  ({ page, models } = app);
});

after(() => app?.close());

test('shows both cards, the missing count with the download command, and loads the ready one', async () => {
  await card('합성 OCR 준비됨').waitFor();
  await card('합성 OCR 검출기 없음').waitFor();
  const warning = page.getByRole('alert');
  assert.match(await warning.innerText(), /모델 파일 1개가 없습니다/);
  assert.match(await warning.innerText(), /bash scripts\/download_models\.sh/);
  assert.match(await card('합성 OCR 검출기 없음').innerText(), /누락: missing_det\.onnx/);
  assert.ok(await card('합성 OCR 검출기 없음').getByRole('button', { name: '이 모델 로드' }).isDisabled());

  await card('합성 OCR 준비됨').getByRole('button', { name: '이 모델 로드' }).click();
  await card('합성 OCR 준비됨').getByRole('button', { name: '현재 로드됨' }).waitFor();
  assert.equal(await card('합성 OCR 준비됨').getAttribute('data-loaded'), 'true');
  await eventually(() => picker().innerText(), (t) => t.includes('합성 OCR 준비됨') && t.includes('LOADED'), 'header picker');
  await screenshot(page, 'models');
});

test('a card copied into the folder appears after 새로고침', async () => {
  writeFileSync(join(models, 'ocr_later.yaml'), ocrCard('ocr_later', '합성 OCR 나중', 'det.onnx'));
  assert.equal(await card('합성 OCR 나중').count(), 0);
  await page.getByRole('button', { name: '새로고침' }).click();
  await card('합성 OCR 나중').waitFor();
  assert.match(await card('합성 OCR 나중').innerText(), /준비됨/);
});

// Milliseconds from the arrival of the command's reply to the next drawn frame after `done()`
// holds: the page's own work, without the back end's.
async function renderTime(command, click, done) {
  return page.evaluate(
    async ({ command, click, done }) => {
      const original = window.fetch;
      let replied = null;
      window.fetch = async (...args) => {
        const response = await original(...args);
        if (String(args[0]).endsWith(`/ipc/${command}`)) {
          const body = await response.clone().text();
          replied = performance.now();
          return new Response(body, { status: response.status, headers: response.headers });
        }
        return response;
      };
      try {
        new Function(click)();
        const ready = new Function(`return (${done})`);
        while (replied === null || !ready()) await new Promise((r) => setTimeout(r, 0));
        await new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
        return performance.now() - replied;
      } finally {
        window.fetch = original;
      }
    },
    { command, click, done },
  );
}

test('renders 60 entries and a load among them (timings reported)', async () => {
  for (let i = 0; i < 57; i += 1) {
    const id = `ocr_many_${String(i).padStart(2, '0')}`;
    writeFileSync(join(models, `${id}.yaml`), ocrCard(id, `합성 OCR ${i}`, 'det.onnx'));
  }
  const refresh = await renderTime(
    'refresh_models',
    "[...document.querySelectorAll('button')].find((b) => b.textContent === '새로고침').click()",
    "document.querySelectorAll('article').length === 60",
  );
  assert.equal(await page.getByRole('article').count(), 60);
  const load = await renderTime(
    'load_model',
    "document.querySelector('article[aria-label=\"합성 OCR 0\"] button').click()",
    "document.querySelector('article[aria-label=\"합성 OCR 0\"]').getAttribute('data-loaded') === 'true'",
  );
  assert.equal(await card('합성 OCR 0').getAttribute('data-loaded'), 'true');
  console.log(`models page, 60 entries: drawn ${refresh.toFixed(1)} ms after the refresh reply, ` +
    `re-drawn ${load.toFixed(1)} ms after the load reply`);
  await screenshot(page, 'models-60');
});
