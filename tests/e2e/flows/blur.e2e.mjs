// The mosaic page of the blur edition against the real back end: a photo dropped on the window is
// scanned with the face model, one face is kept, a box is drawn by hand, and the saved copy is
// pixelated exactly where the boxes that are on lie; a short clip opened through the dialog is
// mosaicked without its sound, and a longer one stopped leaves no file and is asked about before
// 새로 시작 empties the list.
import assert from 'node:assert/strict';
import { execFile, spawnSync } from 'node:child_process';
import { copyFileSync, existsSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { after, before, test } from 'node:test';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';
import { deflateSync } from 'node:zlib';
import { eventually, screenshot } from '../lib/browser.mjs';
import { openEdition } from '../lib/edition.mjs';

const repo = resolve(dirname(fileURLToPath(import.meta.url)), '..', '..', '..');
// The face model's stand-in finds each pure blue 32 x 32 square on the 32-px grid of the picture it
// is given: the flow needs faces where it knows them, which the real model cannot promise on a
// generated picture. The scan searches a small photo enlarged twice, so a 16-px square at a multiple
// of 16 px is such a square there.
const FACE_STAND_IN = join(repo, 'tests', 'fixtures', 'models', 'face_yunet.onnx');

const W = 256;
const H = 192;
const SIDE = 16;
const FACES = [
  { x: 64, y: 64 },
  { x: 192, y: 64 },
];

// A fine red checker over a green gradient, without blue (never a face), and the two blue
// squares: any pixelation of it shows, and a PNG keeps every pixel that was left alone.
function pixel(x, y) {
  for (const f of FACES) {
    if (x >= f.x && x < f.x + SIDE && y >= f.y && y < f.y + SIDE) return [0, 0, 255];
  }
  return [((x >> 1) + (y >> 1)) & 1 ? 230 : 20, Math.round((y * 255) / H), 0];
}

const CRC_TABLE = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});

function chunk(type, data) {
  const body = Buffer.concat([Buffer.from(type, 'latin1'), data]);
  let crc = 0xffffffff;
  for (const byte of body) crc = CRC_TABLE[(crc ^ byte) & 0xff] ^ (crc >>> 8);
  const out = Buffer.alloc(12 + data.length);
  out.writeUInt32BE(data.length, 0);
  body.copy(out, 4);
  out.writeUInt32BE((crc ^ 0xffffffff) >>> 0, 8 + data.length);
  return out;
}

function picturePng() {
  const raw = Buffer.alloc((W * 3 + 1) * H);
  for (let y = 0; y < H; y++) {
    for (let x = 0; x < W; x++) raw.set(pixel(x, y), y * (W * 3 + 1) + 1 + x * 3);
  }
  const header = Buffer.alloc(13);
  header.writeUInt32BE(W, 0);
  header.writeUInt32BE(H, 4);
  header.set([8, 2, 0, 0, 0], 8);  // 8-bit RGB
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', header),
    chunk('IDAT', deflateSync(raw)),
    chunk('IEND', Buffer.alloc(0)),
  ]);
}

// The RGB pixels of any picture ffmpeg reads.
function decodeRgb(path) {
  const r = spawnSync('ffmpeg', ['-v', 'error', '-i', path, '-f', 'rawvideo', '-pix_fmt', 'rgb24', '-'], {
    maxBuffer: 64 * 1024 * 1024,
  });
  assert.equal(r.status, 0, r.stderr?.toString());
  assert.equal(r.stdout.length, W * H * 3, `${path} is not ${W}x${H}`);
  return r.stdout;
}

// The mean absolute difference from the source picture over a rectangle.
function meanDiff(rgb, x0, y0, x1, y1) {
  let sum = 0;
  let n = 0;
  for (let y = y0; y < y1; y++) {
    for (let x = x0; x < x1; x++) {
      const want = pixel(x, y);
      for (let c = 0; c < 3; c++) sum += Math.abs(rgb[(y * W + x) * 3 + c] - want[c]);
      n += 3;
    }
  }
  return sum / n;
}

let app;
let harness;
let page;
const toasts = () => page.getByRole('status').allInnerTexts();

before(async () => {
  app = await openEdition('blur', {
    models: (dir) => copyFileSync(FACE_STAND_IN, join(dir, 'face_yunet.onnx')),
    heading: '자동 모자이크',
  });
  ({ harness, page } = app);
});

after(() => app?.close());

test('refuses a dropped GIF', async () => {
  const gif = join(harness.root, 'a.gif');
  writeFileSync(gif, 'GIF89a');
  await harness.drop([gif]);
  await eventually(toasts, (t) => t.some((x) => x.includes('사진(JPG·PNG)이나 동영상(MP4)을 넣어 주세요')), 'refusal');
});

test('mosaics the faces that stay on and a box drawn by hand, and nothing else', async () => {
  const photo = join(harness.root, '거리.png');
  writeFileSync(photo, picturePng());
  await harness.drop([photo]);
  await page.getByText('가릴 곳 2').waitFor();
  await eventually(toasts, (t) => t.some((x) => x.includes('사진에서 2곳을 찾았어요')), 'scan summary');

  // The right face off; a box drawn over the bottom band.
  await page.getByTitle('얼굴 — 눌러서 가리지 않기').nth(1).click();
  await page.getByText('가릴 곳 1').waitFor();
  const picture = page.getByTestId('blur-picture');
  const box = await picture.boundingBox();
  const at = (x, y) => [box.x + (x / W) * box.width, box.y + (y / H) * box.height];
  await page.mouse.move(...at(40, 140));
  await page.mouse.down();
  await page.mouse.move(...at(120, 170), { steps: 4 });
  await page.mouse.up();
  await page.getByText('가릴 곳 2').waitFor();
  await screenshot(page, 'blur-spots');

  await page.getByRole('button', { name: '모자이크 사진 저장' }).click();
  await eventually(toasts, (t) => t.some((x) => x.includes('모자이크 사진을 저장했어요')), 'save');
  await page.getByRole('button', { name: '저장됨 — 다시 저장' }).waitFor();
  const folder = join(harness.home, 'Velmora', '모자이크');
  const saved = readdirSync(folder);
  assert.equal(saved.length, 1, saved.join(', '));
  assert.equal(saved[0], '거리_모자이크.png');
  await screenshot(page, 'blur-saved');

  const rgb = decodeRgb(join(folder, saved[0]));
  const onFace = meanDiff(rgb, FACES[0].x - 2, FACES[0].y - 2, FACES[0].x + SIDE + 2, FACES[0].y + SIDE + 2);
  const drawn = meanDiff(rgb, 44, 144, 116, 166);
  const offFace = meanDiff(rgb, FACES[1].x, FACES[1].y, FACES[1].x + SIDE, FACES[1].y + SIDE);
  const untouched = meanDiff(rgb, 200, 150, 250, 185);
  assert.ok(offFace === 0 && untouched === 0, `kept areas changed: off face ${offFace}, elsewhere ${untouched}`);
  assert.ok(onFace > 20 && drawn > 20, `mosaicked areas kept: face ${onFace}, drawn ${drawn}`);
});

// A clip of the test pattern, with a tone unless told otherwise: the copy must come out without the
// sound. Made without blocking, so the idle connections to the harness age out as they should while
// ffmpeg runs. A long clip repeats a ten-second piece without encoding it again, so it costs little
// more to make than a short one.
async function makeClip(path, seconds, { audio = true } = {}) {
  const run = (args) => promisify(execFile)('ffmpeg', ['-v', 'error', '-y', ...args]);
  const piece = Math.min(seconds, 10);
  const sound = audio ? ['-f', 'lavfi', '-i', `sine=frequency=440:duration=${piece}`] : [];
  const encode = (target) => run([
    '-f', 'lavfi', '-i', `testsrc=size=160x120:rate=10:duration=${piece}`,
    ...sound,
    '-c:v', 'libx264', '-pix_fmt', 'yuv420p', ...(audio ? ['-c:a', 'aac', '-shortest'] : []), target,
  ]);
  if (seconds <= piece) {
    await encode(path);
    return;
  }
  const first = `${path}.piece.mp4`;
  await encode(first);
  await run(['-stream_loop', String(Math.ceil(seconds / piece) - 1), '-i', first, '-c', 'copy', path]);
  rmSync(first);
}

function streamsOf(path) {
  const r = spawnSync('ffprobe', ['-v', 'error', '-show_entries', 'stream=codec_type', '-of', 'csv=p=0', path]);
  assert.equal(r.status, 0, r.stderr?.toString());
  return r.stdout.toString().split('\n').filter(Boolean);
}

const listed = (name) => page.getByRole('button').filter({ hasText: name }).first();
const itemStatus = (name) => listed(name).innerText();

test('mosaics a clip opened through the dialog into an mp4 without sound', async () => {
  const clip = join(harness.root, '복도.mp4');
  await makeClip(clip, 2);
  await harness.queueDialogAnswers([[clip]]);
  await page.getByRole('button', { name: '파일 열기' }).click();
  await eventually(() => itemStatus('복도.mp4'), (t) => t.includes('영상 · 시작 전'), 'queued clip');
  await listed('복도.mp4').click();
  await page.getByRole('button', { name: '모자이크 시작' }).click();
  await eventually(() => itemStatus('복도.mp4'), (t) => t.includes('저장됨'), 'finished clip');
  await page.getByText('저장했어요 · 복도_모자이크.mp4').waitFor();
  await page.getByRole('button', { name: '폴더 열기' }).waitFor();
  await page.getByRole('button', { name: '다시 만들기' }).waitFor();
  await screenshot(page, 'blur-video-saved');

  const out = join(harness.home, 'Velmora', '모자이크', '복도_모자이크.mp4');
  assert.deepEqual(streamsOf(clip).sort(), ['audio', 'video']);
  assert.deepEqual(streamsOf(out), ['video']);
});

test('a clip stopped with 멈추기 says 멈춤 and leaves no file', async () => {
  const clip = join(harness.root, '주차장.mp4');
  // Five hours without sound (45 MB): on a crowded machine the mosaic of a half-hour clip ended
  // before the browser's click.
  await makeClip(clip, 18_000, { audio: false });
  await harness.queueDialogAnswers([[clip]]);
  await page.getByRole('button', { name: '파일 열기' }).click();
  await listed('주차장.mp4').click();
  await page.getByRole('button', { name: '모자이크 시작' }).click();
  // The first frame comes once the models are loaded and ffmpeg has started on both ends, which on
  // two cores shared with other builds took longer than a step's usual wait.
  await page.getByText(/^[1-9]\d* \/ \d+ 프레임$/).waitFor({ timeout: 120_000 });
  await screenshot(page, 'blur-video-running');
  await page.getByRole('button', { name: '멈추기' }).click();
  await eventually(() => itemStatus('주차장.mp4'), (t) => t.includes('멈춤'), 'stopped clip');
  await page.getByRole('button', { name: '모자이크 시작' }).waitFor();
  const folder = join(harness.home, 'Velmora', '모자이크');
  const left = readdirSync(folder).filter((f) => f.startsWith('주차장'));
  assert.deepEqual(left, []);
  assert.equal(existsSync(join(folder, '주차장_모자이크.mp4')), false);

  // The stopped clip is not made: 새로 시작 asks before it empties the list, and a no keeps it.
  const questions = [];
  page.once('dialog', (d) => {
    questions.push(d.message());
    void d.dismiss();
  });
  await page.getByRole('button', { name: '새로 시작' }).click();
  await eventually(() => questions, (q) => q.length === 1, 'question');
  assert.equal(questions[0], '저장하지 않은 파일이 1개 있어요. 모두 비우고 처음부터 할까요?');
  await listed('주차장.mp4').waitFor();
  page.once('dialog', (d) => void d.accept());
  await page.getByRole('button', { name: '새로 시작' }).click();
  await page.getByText('여기에 사진이나 동영상을 끌어 놓으세요').waitFor();
});
