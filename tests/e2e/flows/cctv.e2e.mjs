// The CCTV page of the full edition against the real back end, started with a PATH without ffmpeg:
// the add-on is installed through the file dialog, a test-video camera runs live with chips and a
// capture, an RTSP camera with a password on a closed port keeps reconnecting without showing or
// logging its password, the tiles come back after a reload, and "모두 정지" stops everything.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { eventually, screenshot } from '../lib/browser.mjs';
import { openEdition, openSection } from '../lib/edition.mjs';
import { today, visionModels, walk } from '../lib/vision.mjs';

const PASSWORD = 'Vm9secret';
const FFMPEG = '/usr/bin/ffmpeg';

let app;
let harness;
let page;
let work;

// A loopback port that nothing listens on.
async function closedPort() {
  const server = createServer();
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  const { port } = server.address();
  await new Promise((r) => server.close(r));
  return port;
}

const toasts = () => page.getByRole('status').allInnerTexts();
const list = () => page.getByRole('region', { name: '카메라 목록' });
const row = (name) => list().getByRole('listitem').filter({ hasText: name });

const openCctv = () => openSection(page, 'CCTV · IP 카메라');

before(async () => {
  work = mkdtempSync(join(tmpdir(), 'velmora-e2e-cctv-'));
  const models = visionModels(work, { detector: 'yolox_stub.onnx' });
  const made = spawnSync(FFMPEG, [
    '-v', 'error', '-f', 'lavfi', '-i', 'testsrc2=s=320x180:r=10:d=2', '-pix_fmt', 'yuv420p', '-c:v', 'libx264',
    '-y', join(work, 'clip.mp4'),
  ]);
  assert.equal(made.status, 0, made.stderr?.toString());
  const emptyPath = join(work, 'bin');
  mkdirSync(emptyPath);
  app = await openEdition('full', { models, env: { PATH: emptyPath }, cleanup: [work], section: 'CCTV · IP 카메라' });
  ({ harness, page } = app);
});

after(async () => {
  await harness?.invoke('ipcam_stop_all').catch(() => {});
  await app?.close();
});

test('installs the add-on from the dialog', async () => {
  const card = page.getByRole('region', { name: 'CCTV 확장팩이 필요합니다' });
  await card.waitFor();
  assert.match(await card.innerText(), /ffmpeg/);
  await harness.queueDialogAnswers([FFMPEG]);
  await card.getByRole('button', { name: '확장팩 설치 (ffmpeg 선택)' }).click();
  await eventually(toasts, (t) => t.some((x) => x.includes('CCTV 확장팩 설치 완료')), 'install toast');
  await list().waitFor();
});

test('a test video runs live with chips and a capture', async () => {
  const loadButton = page.getByRole('button', { name: 'YOLOX-s 로드' });
  if (await loadButton.isVisible()) await loadButton.click();
  await page.getByRole('button', { name: '로드됨', exact: true }).waitFor();

  await list().getByRole('button', { name: '추가', exact: true }).click();
  await page.getByRole('combobox', { name: '종류' }).selectOption('video');
  await harness.queueDialogAnswers([join(work, 'clip.mp4')]);
  await page.getByRole('button', { name: '동영상 선택' }).click();
  await eventually(() => page.getByLabel('이름', { exact: true }).inputValue(), (v) => v === '시험 영상 (clip.mp4)', 'name');
  await page.getByRole('button', { name: '등록', exact: true }).click();
  await row('시험 영상 (clip.mp4)').getByRole('button', { name: '시작' }).click();

  const tile = page.getByRole('region', { name: '시험 영상 (clip.mp4)' });
  await eventually(() => tile.getByTestId('tile-badge').innerText(), (t) => t.includes('LIVE'), 'LIVE badge');
  await eventually(() => tile.innerText(), (t) => /cup/.test(t) && /dining table/.test(t) && /fps/.test(t), 'chips');
  await tile.getByRole('button', { name: '캡처 저장' }).click();
  await eventually(toasts, (t) => t.some((x) => x.includes('시험 영상 (clip.mp4) 캡처 저장')), 'capture toast');
  const files = walk(harness.root).filter((f) => f.includes(`Velmora 결과/CCTV/${today}/`));
  const meta = files.find((f) => f.endsWith('.json'));
  assert.ok(meta && files.some((f) => f.endsWith('.png')), JSON.stringify(files));
  const record = JSON.parse(readFileSync(join(harness.root, meta), 'utf8'));
  assert.equal(record.source, '시험 영상 (clip.mp4)');
  assert.equal(record.threshold, 0.35);
});

test('an RTSP camera with a password keeps reconnecting and never shows or logs the password', async () => {
  const port = await closedPort();
  await list().getByRole('button', { name: '추가', exact: true }).click();
  await page.getByRole('combobox', { name: '종류' }).selectOption('hik');
  await page.getByLabel('IP', { exact: true }).fill('127.0.0.1');
  await page.getByLabel('포트', { exact: true }).fill(String(port));
  await page.getByLabel('비밀번호', { exact: true }).fill(PASSWORD);
  const hidden = `rtsp://admin:***@127.0.0.1:${port}/Streams/Channels/102`;
  assert.equal(await page.getByTestId('address-preview').innerText(), hidden);
  await page.getByRole('button', { name: '등록', exact: true }).click();
  const name = '하이크비전 127.0.0.1';
  await row(name).getByRole('button', { name: '시작' }).click();
  await eventually(() => row(name).innerText(), (t) => t.includes(hidden) && t.includes('초 뒤 다시 연결합니다'), 'row');
  assert.ok(!(await page.locator('body').innerText()).includes(PASSWORD));
  await screenshot(page, 'cctv');
  const logs = walk(harness.dataHome).filter((f) => f.endsWith('.log'));
  assert.ok(logs.length > 0, 'no log written');
  for (const log of logs) assert.ok(!readFileSync(join(harness.dataHome, log), 'utf8').includes(PASSWORD), log);
});

test('the tiles come back after a reload, and 모두 정지 stops them', async () => {
  await page.reload();
  await openCctv();
  const tile = page.getByRole('region', { name: '시험 영상 (clip.mp4)' });
  // No status arrives for a stream already live, so the tile fills with the next frames.
  await tile.getByRole('img', { name: '시험 영상 (clip.mp4)' }).waitFor();
  await eventually(() => tile.innerText(), (t) => /cup/.test(t), 'chips after reload');
  await page.getByRole('region', { name: '하이크비전 127.0.0.1' }).waitFor();
  await page.getByRole('button', { name: '모두 정지' }).click();
  await page.getByText('카메라를 시작하세요').waitFor();
  assert.deepEqual(await harness.invoke('ipcam_running'), []);
});
