// The mosaic page of the blur edition with the models the install script gives and no face model:
// a fresh install starts with faces off and a note saying why, its first scan finds and hides people,
// and the page names the missing face model and what to do only once the user asks for faces.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { copyFileSync, writeFileSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { after, before, test } from 'node:test';
import { fileURLToPath } from 'node:url';
import { eventually, screenshot } from '../lib/browser.mjs';
import { openEdition } from '../lib/edition.mjs';

const repo = resolve(dirname(fileURLToPath(import.meta.url)), '..', '..', '..');
// The detector's stand-in sees one person at (0.625, 0.125)-(0.875, 0.375) of any square picture.
const DETECTOR_STAND_IN = join(repo, 'tests', 'fixtures', 'models', 'yolox_vehicles.onnx');
const DETECTOR_CARD = `model_id: yolox_s
category: object_detection
file: yolox_vehicles.onnx
input:
  width: 64
  height: 64
  channels: 3
  preprocess: yolox_letterbox
output:
  type: boxes
  num_classes: 80
  confidence_threshold: 0.25
postprocess:
  type: yolox
`;

let app;
let harness;
let page;
const toasts = () => page.getByRole('status').allInnerTexts();

function detectorOnly(models) {
  copyFileSync(DETECTOR_STAND_IN, join(models, 'yolox_vehicles.onnx'));
  writeFileSync(join(models, 'yolox_s.yaml'), DETECTOR_CARD);
}

before(async () => {
  app = await openEdition('blur', { models: detectorOnly, heading: '자동 모자이크' });
  ({ harness, page } = app);
});

after(() => app?.close());

test('a fresh install scans with what it has and names the face model only when faces are asked for', async () => {
  const photo = join(harness.root, '광장.png');
  const made = spawnSync('ffmpeg', ['-v', 'error', '-f', 'lavfi', '-i', 'color=c=gray:s=128x128', '-frames:v', '1', photo]);
  assert.equal(made.status, 0, made.stderr?.toString());

  await page.getByText(/face_yunet\.onnx\)이 없어 '얼굴' 을 꺼 두었어요/).waitFor();
  assert.equal(await page.getByLabel('얼굴', { exact: true }).isChecked(), false, 'faces start off without the model');
  await page.getByLabel('사람 전체').check();
  await harness.drop([photo]);
  await page.getByText('가릴 곳 1').waitFor();
  await eventually(toasts, (t) => t.some((x) => x.includes('사진에서 1곳을 찾았어요')), 'scan summary');
  await page.getByTitle('사람 — 눌러서 가리지 않기').waitFor();
  assert.equal(await page.getByText(/모델 파일이 없습니다/).count(), 0, 'the scan failed for the face model');
  await screenshot(page, 'blur-people-without-face-model');

  await page.getByLabel('얼굴', { exact: true }).check();
  await page.getByRole('button', { name: '이 설정으로 다시 찾기' }).click();
  await page.getByText(/패키지 저장소에 없는 모델이에요\). README 의 안내대로 .*face_yunet\.onnx 라는 이름으로 넣어 주세요/).first().waitFor();
  await screenshot(page, 'blur-face-model-missing');
});
