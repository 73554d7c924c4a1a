// The count page of the count edition against the real back end: a camera on a looping clip of a red
// block moving down, the detector stand-in that sees a person on red, a line across the middle;
// counting shows "나감" once for the clip's first pass and no more while it loops (the page says
// so), a new start with the line flipped makes "들어옴" grow with this hour's bar, and the export
// writes the camera's sheet with today's row.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { existsSync, mkdtempSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { eventually, screenshot } from '../lib/browser.mjs';
import { openEdition } from '../lib/edition.mjs';
import { today, visionModels } from '../lib/vision.mjs';

let app;
let harness;
let page;
let work;

// Two seconds at 10 fps: a 30 px red block falls from above the top to below the bottom of 160 x 120.
function makeClip(path) {
  const r = spawnSync('ffmpeg', [
    '-v', 'error', '-f', 'lavfi', '-i', 'color=c=black:s=160x120:r=10:d=2',
    '-f', 'lavfi', '-i', 'color=c=red:s=30x30:r=10',
    '-filter_complex', "[0][1]overlay=x=65:y='-20+t*70':shortest=1,format=yuv420p",
    '-c:v', 'libx264', '-y', path,
  ]);
  assert.equal(r.status, 0, r.stderr?.toString());
}

// The number under a tile's label.
const shown = async (label) =>
  Number(await page.getByText(label, { exact: true }).locator('xpath=following-sibling::div[1]').innerText());

before(async () => {
  work = mkdtempSync(join(tmpdir(), 'velmora-e2e-count-'));
  const models = visionModels(work, { detector: 'yolox_red_person.onnx' });
  makeClip(join(work, '입구.mp4'));
  app = await openEdition('count', { models, cleanup: [work], heading: '사람 수 세기' });
  ({ harness, page } = app);
});

after(async () => {
  await harness?.invoke('ipcam_stop_all').catch(() => {});
  await app?.close();
});

test('counts a block crossing the line, both ways, and exports the day', async () => {
  // The edition loads its default model, the detector, at start.
  await page.getByRole('button', { name: '로드됨', exact: true }).waitFor();

  await page.getByRole('button', { name: '카메라 더하기' }).first().click();
  await page.getByPlaceholder('입구').fill('입구');
  await page.getByPlaceholder(/^rtsp:\/\//).fill(join(work, '입구.mp4'));
  await page.getByRole('button', { name: '더하기', exact: true }).click();
  await page.getByText('멈춤').waitFor();

  // A line from left to right across the middle, before the first frame (the box is 16:9 then).
  await page.getByRole('button', { name: '선 긋기' }).click();
  const picture = page.getByTestId('count-picture');
  const box = await picture.boundingBox();
  await picture.click({ position: { x: box.width * 0.02, y: box.height * 0.5 } });
  await page.getByRole('button', { name: '끝점을 누르세요' }).waitFor();
  await picture.click({ position: { x: box.width * 0.98, y: box.height * 0.5 } });
  await page.getByRole('button', { name: '선 다시 긋기' }).waitFor();
  const saved = await harness.invoke('count_line_get', { id: (await harness.invoke('ipcam_list'))[0].id });
  assert.equal(saved.flip, false);
  assert.ok(Math.abs(saved.y1 - 0.5) < 0.02 && Math.abs(saved.y2 - 0.5) < 0.02, JSON.stringify(saved));

  await page.getByRole('button', { name: '세기 시작' }).click();
  await page.getByText('세는 중').waitFor();
  await page.getByRole('img', { name: '카메라 영상' }).waitFor();
  await eventually(() => shown('나감'), (n) => n >= 1, '나감 after the block fell across the line');

  // The clip loops for watching, but its people were counted on its first pass: once looping, the
  // page says so, and a whole pass more (two seconds at 8 frames a second) adds nothing.
  await page.getByText(/시험 동영상을 다시 재생하는 중/).waitFor();
  const once = await shown('나감');
  assert.ok(once >= 1);
  await page.evaluate(() => {
    window.__frames = 0;
    const img = document.querySelector('img[alt="카메라 영상"]');
    new MutationObserver(() => (window.__frames += 1)).observe(img, { attributes: true, attributeFilter: ['src'] });
  });
  await eventually(() => page.evaluate(() => window.__frames), (n) => n >= 24, 'a whole pass of the loop more');
  assert.equal(await shown('나감'), once);
  const id = (await harness.invoke('ipcam_list'))[0].id;
  const [day] = await harness.invoke('count_days', { id, from: today, to: today });
  assert.equal(day.out.reduce((a, b) => a + b, 0), once, 'the stored day holds the first pass only');

  // A new start counts the clip's first pass again, here with the line turned.
  await page.getByRole('button', { name: '방향 바꾸기' }).click();
  await page.getByRole('button', { name: '멈추기' }).click();
  await page.getByText('멈춤').waitFor();
  const before = await shown('들어옴');
  await page.getByRole('button', { name: '세기 시작' }).click();
  await page.getByText('세는 중').waitFor();
  await eventually(() => shown('들어옴'), (n) => n > before, '들어옴 after the flip');
  const hour = new Date().getHours();
  const bar = page.getByLabel('시간대별 들어옴').locator(`[title^="${hour}시 "]`);
  const barTitle = await eventually(() => bar.getAttribute('title'), (t) => Number(/ (\d+)명$/.exec(t ?? '')?.[1]) >= 1, "this hour's bar");
  assert.match(barTitle, new RegExp(`^${hour}시 \\d+명$`));
  assert.ok((await bar.evaluate((el) => el.getBoundingClientRect().height)) >= 2);
  await screenshot(page, 'count');

  const out = join(work, `손님수_${today}.xlsx`);
  await harness.queueDialogAnswers([out]);
  await page.getByRole('button', { name: '엑셀로 내보내기' }).last().click();
  await page.getByText('엑셀로 저장했어요').waitFor();
  assert.ok(existsSync(out));
  const workbook = spawnSync('unzip', ['-p', out, 'xl/workbook.xml'], { encoding: 'utf8' }).stdout;
  assert.match(workbook, /<sheet name="입구"/);
  const strings = spawnSync('unzip', ['-p', out, 'xl/sharedStrings.xml'], { encoding: 'utf8' }).stdout;
  assert.ok(strings.includes(today), `no row for ${today}`);

  await page.getByRole('button', { name: '멈추기' }).click();
  await page.getByText('멈춤').waitFor();
  // The last frame stays with its counts.
  await page.getByRole('img', { name: '카메라 영상' }).waitFor();
});
