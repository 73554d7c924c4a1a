// The photo page against the real back end: add a photo, see its preview, change the presets, save
// everything and find the files with the sizes the presets promise.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { copyFileSync, existsSync, mkdirSync, readFileSync, statSync, writeFileSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { after, before, test } from 'node:test';
import { fileURLToPath } from 'node:url';
import { eventually, screenshot } from '../lib/browser.mjs';
import { openEdition } from '../lib/edition.mjs';

const repo = resolve(dirname(fileURLToPath(import.meta.url)), '..', '..', '..');
const STREET = join(repo, '..', 'shared', 'models', 'street.jpg');

let app;
let harness;
let page;

// A 1200 x 900 colour gradient as a 24-bit BMP, for machines without the street photo (4:3 like it,
// so the preview is as tall).
function gradientBmp(width, height) {
  const rowBytes = Math.ceil((width * 3) / 4) * 4;
  const size = 54 + rowBytes * height;
  const b = Buffer.alloc(size);
  b.write('BM', 0, 'latin1');
  b.writeUInt32LE(size, 2);
  b.writeUInt32LE(54, 10);
  b.writeUInt32LE(40, 14);
  b.writeInt32LE(width, 18);
  b.writeInt32LE(height, 22);
  b.writeUInt16LE(1, 26);
  b.writeUInt16LE(24, 28);
  b.writeUInt32LE(rowBytes * height, 34);
  for (let y = 0; y < height; y++) {
    for (let x = 0; x < width; x++) {
      const at = 54 + y * rowBytes + x * 3;
      b[at] = (x * 255) / width;
      b[at + 1] = (y * 255) / height;
      b[at + 2] = ((x + y) * 97) % 256;
    }
  }
  return b;
}

// Width and height from a JPEG's frame header.
function jpegSize(path) {
  const b = readFileSync(path);
  assert.equal(b.readUInt16BE(0), 0xffd8, `${path} is not a JPEG`);
  let at = 2;
  while (at < b.length) {
    const marker = b.readUInt16BE(at);
    const length = b.readUInt16BE(at + 2);
    if (marker >= 0xffc0 && marker <= 0xffcf && ![0xffc4, 0xffc8, 0xffcc].includes(marker)) {
      return { width: b.readUInt16BE(at + 7), height: b.readUInt16BE(at + 5) };
    }
    at += 2 + length;
  }
  throw new Error(`${path}: no frame header`);
}

const toasts = () => page.getByRole('status').allInnerTexts();
const facts = () => page.getByTestId('photo-result-facts').innerText();

before(async () => {
  // An opener that always fails, as on a desktop where nothing opens folders.
  app = await openEdition('photo', { opener: '/bin/false', heading: '사진 규격 맞춤' });
  ({ harness, page } = app);
});

after(() => app?.close());

test('previews a photo, changes the presets and saves every one with its promised size', async () => {
  const input = join(harness.root, '사진들');
  mkdirSync(input);
  let photo;
  let source;
  if (existsSync(STREET)) {
    photo = join(input, 'street.jpg');
    copyFileSync(STREET, photo);
    source = jpegSize(photo);
  } else {
    photo = join(input, 'street.bmp');
    writeFileSync(photo, gradientBmp(1200, 900));
    source = { width: 1200, height: 900 };
  }

  await harness.queueDialogAnswers([[photo]]);
  await page.getByRole('button', { name: '사진 열기' }).click();
  await page.getByRole('img', { name: '결과' }).waitFor();
  await eventually(facts, (t) => t.includes('1000×1000') && t.includes('화질'), 'preview of the main preset');
  await page.getByText(`원본 ${source.width}×${source.height}`).waitFor();
  await screenshot(page, 'photo-preview');

  // The detail preset in the preview, and the coupang preset ticked as a third.
  await page.getByRole('tab', { name: /상세 페이지 가로 860/ }).click();
  await eventually(facts, (t) => t.startsWith('결과') && t.includes('860×'), 'preview of the detail preset');
  await page.getByRole('region', { name: '쿠팡', exact: true }).getByRole('checkbox').first().check();
  const save = page.getByRole('button', { name: '모두 저장 (3개 규격)' });
  await save.waitFor();
  const outDir = await page.getByTestId('photo-out').textContent();
  assert.ok(outDir.startsWith(harness.home), outDir);

  await save.click();
  await eventually(toasts, (t) => t.some((x) => x.includes('사진 1장 → 3개 만들었어요')), 'end of the run');
  await page.getByTestId('photo-summary').waitFor();
  await screenshot(page, 'photo-saved');

  const expected = [
    { folder: '네이버 스마트스토어 대표 이미지 1000×1000', width: 1000, height: 1000, maxKb: 2000 },
    {
      folder: '네이버 스마트스토어 상세 페이지 가로 860',
      width: 860,
      height: Math.round((source.height * 860) / source.width),
      maxKb: 10000,
    },
    { folder: '쿠팡 대표 이미지 1000×1000', width: 1000, height: 1000, maxKb: 2000 },
  ];
  for (const e of expected) {
    const file = join(outDir, e.folder, 'street.jpg');
    assert.ok(existsSync(file), file);
    const size = jpegSize(file);
    assert.equal(size.width, e.width, file);
    assert.ok(Math.abs(size.height - e.height) <= 1, `${file}: height ${size.height}, expected ${e.height}`);
    assert.ok(statSync(file).size <= e.maxKb * 1024, `${file}: ${statSync(file).size} bytes`);
  }
});

test('shows preview and options together at 1280×800', async () => {
  const viewport = page.viewportSize();
  const inWindow = async (locator, what) => {
    const box = await locator.boundingBox();
    assert.ok(box, `${what} shown`);
    assert.ok(box.y >= 0 && box.y + Math.min(box.height, 40) <= viewport.height, `${what} ${JSON.stringify(box)} outside the window`);
    return box;
  };
  const result = page.getByRole('img', { name: '결과' });
  // Each option brought into view leaves the preview where it is.
  for (const [option, what] of [
    [page.getByText('배경 지우기 (누끼)'), 'cut-out'],
    [page.getByLabel('형식'), 'format'],
    [page.getByText('로고 넣기 (도용 막기)'), 'logo'],
  ]) {
    await option.scrollIntoViewIfNeeded();
    await inWindow(option, what);
    const preview = await inWindow(result, 'preview');
    assert.ok(preview.width >= 320 && preview.height >= 300, `preview ${JSON.stringify(preview)} too small to judge a logo`);
  }
  await screenshot(page, 'photo-layout');
});

test('tells when the folder cannot be opened and refuses dropped files that are not photos', async () => {
  await page.getByTestId('photo-summary').getByRole('button', { name: '폴더 열기' }).click();
  await eventually(toasts, (t) => t.some((x) => x.includes('폴더를 열지 못했어요') && x.includes('false')), 'open failure');

  const tool = join(harness.root, 'tool.py');
  writeFileSync(tool, 'print(1)\n');
  await harness.drop([tool]);
  await eventually(toasts, (t) => t.some((x) => x.includes('사진이 아닌 파일은 넣지 않았어요') && x.includes('tool.py')), 'refusal');
  assert.equal(await page.getByRole('list', { name: '사진 목록' }).getByTitle(tool).count(), 0);
});

test('takes a new storage folder from the settings page as its output folder', async () => {
  const moved = join(harness.root, '새 보관함');
  mkdirSync(moved);
  await page.getByRole('button', { name: /시스템/ }).click();
  await harness.queueDialogAnswers([moved]);
  await page.getByRole('button', { name: '폴더 바꾸기' }).click();
  await eventually(() => page.getByTestId('storage-path').innerText(), (p) => p === moved, 'moved storage folder');

  await page.getByRole('button', { name: /사진 규격 맞춤/ }).first().click();
  const outDir = await eventually(() => page.getByTestId('photo-out').textContent(), (p) => p.startsWith(moved), 'new output folder');
  await page.getByRole('button', { name: /모두 저장/ }).click();
  await eventually(() => existsSync(join(outDir, '쿠팡 대표 이미지 1000×1000')), Boolean, `files in ${outDir}`);
});

// Reported, not asserted: from choosing a 12 MP photo to its preview and facts on screen.
test('reports the time from choosing a 12 MP photo to its preview', async (t) => {
  const big = join(harness.root, 'big.jpg');
  const made = existsSync(STREET) && spawnSync('vips', ['resize', STREET, `${big}[Q=92]`, '2.6']).status === 0;
  if (!made) {
    t.skip('needs street.jpg and the vips program to make the photo');
    return;
  }
  await page.getByRole('tab', { name: /대표 이미지 1000×1000/ }).first().click();
  await eventually(facts, (x) => x.includes('1000×1000'), 'main preset shown');
  const calls = [];
  page.on('requestfinished', (r) => {
    const timing = r.timing();
    calls.push(`${r.url().split('/ipc/')[1] ?? r.url()} ${Math.round(timing.responseEnd)} ms`);
  });
  await harness.queueDialogAnswers([[big]]);
  const start = Date.now();
  await page.getByRole('button', { name: '사진 열기' }).click();
  await page.getByText(/원본 3458×3458/).waitFor();
  await page.getByRole('img', { name: '결과' }).waitFor();
  const shown = Date.now() - start;
  const tab = Date.now();
  await page.getByRole('tab', { name: /상세 페이지 가로 860/ }).click();
  await eventually(facts, (x) => x.includes('860×860'), 'detail preset shown');
  const switched = Date.now() - tab;
  console.log(`12 MP photo: chosen to preview ${shown} ms, preset tab to preview ${switched} ms; ${calls.join(', ')}`);
});

test('stops within the photos under way, shows that it is stopping, and counts what was made', async () => {
  const many = join(harness.root, '많은 사진');
  mkdirSync(many);
  const picture = gradientBmp(1200, 900);
  const total = 40;
  for (let i = 0; i < total; i++) writeFileSync(join(many, `p${String(i).padStart(2, '0')}.bmp`), picture);
  // A photo listed since the last run is not saved: 새로 시작 asks first.
  await harness.drop([join(many, 'p00.bmp')]);
  await page.getByRole('list', { name: '사진 목록' }).getByTitle(join(many, 'p00.bmp')).waitFor();
  const questions = [];
  page.once('dialog', (d) => {
    questions.push(d.message());
    void d.accept();
  });
  await page.getByRole('button', { name: '새로 시작' }).click();
  await page.getByText('여기에 사진이나 폴더를 끌어 놓으세요').waitFor();
  assert.deepEqual(questions, ['저장하지 않은 사진이 있어요. 모두 비우고 처음부터 할까요?']);
  await harness.drop([many]);
  const save = page.getByRole('button', { name: /모두 저장 \((\d+)개 규격\)/ });
  const presets = Number(/\((\d+)개/.exec(await save.innerText())[1]);
  const outDir = await page.getByTestId('photo-out').textContent();
  // The stopping state can be on screen for only a moment when the photos under way end quickly,
  // so every label the page shows is recorded, however briefly it is there.
  await page.evaluate(() => {
    window.__stoppingShown = false;
    const look = () => {
      if (document.body.textContent.includes('멈추는 중…')) window.__stoppingShown = true;
    };
    new MutationObserver(look).observe(document.body, { subtree: true, childList: true, characterData: true });
  });
  await save.click();
  await page.getByRole('button', { name: '멈추기' }).click();
  await eventually(toasts, (t) => t.some((x) => x.includes('멈췄어요')), 'end of the stopped run');
  assert.ok(await page.evaluate(() => window.__stoppingShown), 'the page showed that it was stopping');
  const summary = await page.getByTestId('photo-summary').innerText();
  const [, files, done, made] = /멈춤 · 사진 (\d+)장 중 (\d+)장 → (\d+)개 만들었어요/.exec(summary) ?? [];
  assert.equal(Number(files), total, summary);
  assert.ok(Number(done) < total, summary);
  // A photo the stop came to under way left no file: every one done has all its presets, no more.
  assert.equal(Number(made), Number(done) * presets, summary);
  const written = spawnSync('find', [outDir, '-name', 'p[0-9][0-9].jpg'], { encoding: 'utf8' }).stdout.split('\n').filter(Boolean);
  assert.equal(written.length, Number(made), written.join(', '));
  assert.ok(
    (await toasts()).some((x) => x.includes(`${done} / ${total}장까지 했어요`)),
    'the notice counts the photos done',
  );
});
