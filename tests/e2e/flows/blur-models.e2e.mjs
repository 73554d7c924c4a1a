// The mosaic page of the blur edition with a detector and no face model: it starts with faces off
// (they cannot be ticked) and a note saying why, its first scan finds and hides people, and once the
// face model is installed the page opens with faces on again.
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
let modelsFolder;
const toasts = () => page.getByRole('status').allInnerTexts();

function detectorOnly(models) {
  modelsFolder = models;
  copyFileSync(DETECTOR_STAND_IN, join(models, 'yolox_vehicles.onnx'));
  writeFileSync(join(models, 'yolox_s.yaml'), DETECTOR_CARD);
}

before(async () => {
  app = await openEdition('blur', { models: detectorOnly, heading: '자동 모자이크' });
  ({ harness, page } = app);
});

after(() => app?.close());

test('without the face model faces are off and a scan finds people; installed, faces are on again', async () => {
  const photo = join(harness.root, '광장.png');
  const made = spawnSync('ffmpeg', ['-v', 'error', '-f', 'lavfi', '-i', 'color=c=gray:s=128x128', '-frames:v', '1', photo]);
  assert.equal(made.status, 0, made.stderr?.toString());

  await page.getByText(/얼굴 찾기 모델이 없어 '얼굴' 을 꺼 두었어요/).waitFor();
  assert.equal(await page.getByLabel('얼굴', { exact: true }).isChecked(), false, 'faces start off without the model');
  assert.equal(await page.getByLabel('얼굴', { exact: true }).isDisabled(), true, 'faces cannot be ticked without the model');
  await page.getByLabel('사람 전체').check();
  await harness.drop([photo]);
  await page.getByText('가릴 곳 1').waitFor();
  await eventually(toasts, (t) => t.some((x) => x.includes('사진에서 1곳을 찾았어요')), 'scan summary');
  await page.getByTitle('사람 — 눌러서 가리지 않기').waitFor();
  assert.equal(await page.getByText(/모델 파일이 없습니다/).count(), 0, 'the scan failed for the face model');
  await screenshot(page, 'blur-people-without-face-model');

  // The face model installed (its stand-in, as the install script names it): the page opens with
  // faces on, and the choice of people kept.
  copyFileSync(join(repo, 'tests', 'fixtures', 'models', 'face_centerface.onnx'), join(modelsFolder, 'face_centerface.onnx'));
  await page.reload();
  await page.getByRole('heading', { name: '자동 모자이크' }).waitFor();
  await eventually(() => page.getByLabel('얼굴', { exact: true }).isChecked(), (on) => on, 'faces on again');
  assert.equal(await page.getByLabel('사람 전체').isChecked(), true, 'the other choices kept');
  assert.equal(await page.getByText(/얼굴 찾기 모델이 없어/).count(), 0, 'the note is gone');
  await screenshot(page, 'blur-face-model-installed');
});
