// The webcam page of the full edition against the real back end, with Chromium's fake camera playing
// a generated 1280 x 720 picture and the YOLOX stand-in (a cup, a dining table and a faint person,
// whatever it sees): live frames sent 640 wide (1280 in fine mode), objects by the threshold, a
// capture and a count log in the results folder, and a model change that stops the webcam.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { eventually, screenshot } from '../lib/browser.mjs';
import { openEdition } from '../lib/edition.mjs';
import { today, visionModels, walk } from '../lib/vision.mjs';

let app;
let harness;
let page;
let work;

const info = () => page.getByRole('region', { name: '실행 정보' }).innerText();
const sentSize = async () => /보내는 크기 (\S+)/.exec(await info())?.[1];
const toasts = () => page.getByRole('status').allInnerTexts();

before(async () => {
  work = mkdtempSync(join(tmpdir(), 'velmora-e2e-camera-'));
  const models = visionModels(work, { detector: 'yolox_stub.onnx', classifier: true });
  // Chromium loops the file as the camera's picture.
  const video = join(work, 'camera.y4m');
  const made = spawnSync('ffmpeg', [
    '-v', 'error', '-f', 'lavfi', '-i', 'testsrc2=s=1280x720:r=10:d=0.5', '-pix_fmt', 'yuv420p', '-y', video,
  ]);
  assert.equal(made.status, 0, made.stderr?.toString());
  app = await openEdition('full', {
    models,
    cleanup: [work],
    browserArgs: [
      '--use-fake-device-for-media-stream',
      '--use-fake-ui-for-media-stream',
      `--use-file-for-fake-video-capture=${video}`,
    ],
    section: '실시간 카메라',
  });
  ({ harness, page } = app);
});

after(() => app?.close());

test('runs the detector live, captures, logs counts and stops on a model change', async () => {
  const loadButton = page.getByRole('button', { name: 'YOLOX-s 로드' });
  if (await loadButton.isVisible()) await loadButton.click();
  await page.getByRole('button', { name: '로드됨', exact: true }).waitFor();

  await page.getByRole('button', { name: '카메라 시작' }).first().click();
  await page.getByText('LIVE', { exact: true }).waitFor();
  await eventually(sentSize, (s) => s === '640×360', 'the sent size');
  await eventually(
    () => page.getByText('초당 처리').locator('xpath=following-sibling::div[1]').innerText(),
    (t) => Number(t) > 0,
    'the frame rate',
  );

  // The cup (0.9) and the table (0.95) pass the default 35 %; the person (0.3) only at 25 %.
  const objects = page.getByRole('list', { name: '종류별 개수' });
  await eventually(() => objects.innerText(), (t) => /cup/.test(t) && !/person/.test(t), 'objects at 35 %');
  assert.match(await page.getByText(/^찾은 물체 \d+개$/).innerText(), /찾은 물체 2개/);
  const slider = page.getByRole('slider', { name: '신뢰도 기준' });
  await slider.fill('0.25');
  await eventually(() => objects.innerText(), (t) => /person/.test(t), 'objects at 25 %');
  await slider.fill('0.35');

  await page.getByRole('button', { name: '캡처 저장' }).click();
  await eventually(toasts, (t) => t.some((x) => x.includes('캡처 저장 완료')), 'capture toast');
  const files = walk(harness.root).filter((f) => f.includes(`Velmora 결과/내장 카메라/${today}/`));
  const png = files.find((f) => f.endsWith('.png'));
  const meta = files.find((f) => f.endsWith('.json'));
  assert.ok(png && meta, JSON.stringify(files));
  const record = JSON.parse(readFileSync(join(harness.root, meta), 'utf8'));
  assert.deepEqual(Object.keys(record), [...Object.keys(record)].sort());
  assert.equal(record.threshold, 0.35);
  assert.deepEqual(record.detections.map((d) => d.label).sort(), ['cup', 'dining table']);

  await page.getByRole('combobox', { name: '기록 간격' }).selectOption('5');
  await page.getByRole('switch', { name: '개수 자동 기록' }).check();
  await page.getByText(/^마지막 기록 .* · 1회$/).waitFor({ timeout: 15_000 });
  const log = walk(harness.root).find((f) => f.endsWith(`Velmora 결과/내장 카메라/${today}/개수기록.csv`));
  assert.ok(log, 'no count log');
  const rows = readFileSync(join(harness.root, log), 'utf8');
  assert.ok(rows.startsWith('\ufeff시각,카메라,종류,개수\n'), rows);
  assert.match(rows, /\n\d{4}-\d\d-\d\d \d\d:\d\d:\d\d,웹캠,dining table,1\n/);
  await page.getByRole('switch', { name: '개수 자동 기록' }).uncheck();

  await page.getByRole('switch', { name: '정밀 모드' }).check();
  await eventually(sentSize, (s) => s === '1280×720', 'the sent size in fine mode');
  await screenshot(page, 'camera');
  await page.getByRole('switch', { name: '정밀 모드' }).uncheck();

  await page.getByRole('button', { expanded: false }).filter({ hasText: 'YOLOX-s 시험용' }).click();
  await page.getByRole('option', { name: /ResNet50 시험용/ }).click();
  await page.getByRole('button', { name: '로드', exact: true }).click();
  await eventually(toasts, (t) => t.some((x) => x.includes('모델이 바뀌어 카메라를 멈췄습니다.')), 'stop toast');
  await page.getByText('카메라 시작을 누르세요').waitFor();
  assert.equal(await page.getByText('LIVE', { exact: true }).locator('visible=true').count(), 0);
});
