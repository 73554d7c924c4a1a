// The ready edition's page against the real back end: a folder of sample documents listed without
// its picture; the report previewed with its headings, its personal data hidden and its merged
// cell; the card size changed; a run into the default folder whose job folder holds every output
// and none of the planted values; a long run stopped from the page, its bar at its counter; a
// folder's links passed over; and a run killed midway, whose folder says it is not complete.
import assert from 'node:assert/strict';
import { execFile, spawnSync } from 'node:child_process';
import { copyFileSync, existsSync, mkdirSync, readdirSync, readFileSync, symlinkSync, writeFileSync } from 'node:fs';
import { basename, dirname, join } from 'node:path';
import { after, before, test } from 'node:test';
import { promisify } from 'node:util';
import { eventually, screenshot } from '../lib/browser.mjs';
import { openEdition } from '../lib/edition.mjs';
import { findHarness, repo, startHarness } from '../lib/harness.mjs';
import { syntheticOcrModels } from '../lib/ocr_models.mjs';

const run = promisify(execFile);

let app;
let harness;
let page;
let folder;
let defaultOut;

// What make_docs and the PDF fixture plant; no output of a masked run may show any of them.
const PLANTED = [
  '010-2345-6789',
  'kim.minsu@example.com',
  '010-8765-4321',
  '010-3456-7890',
  'lee.jiwon@example.com',
  '010-1234-5678',
  'hong.gildong@example.com',
  '4111-1111-1111-1111',
];
const LISTED = ['자료/sample-cp949.txt', '자료/sample-report.hwpx', '자료/sample-text.pdf', '자료/sample.xlsx'];
// Enough documents, each slow enough, that a run cannot end before the stop reaches it.
const MANY = 120;

const toasts = () => page.getByRole('status').allInnerTexts();
const hasToast = (...parts) => (t) => t.some((x) => parts.every((p) => x.includes(p)));
const docList = () => page.getByRole('region', { name: '문서' });
const preview = () => page.getByTestId('ready-preview');
// The listed documents as [name, status label] rows (the remove buttons show no text).
const listedRows = async () =>
  (await docList().getByRole('button').filter({ hasText: /\S/ }).allInnerTexts()).map((t) => t.split('\n').map((x) => x.trim()));

// Every file under `dir`, recursively.
function filesUnder(dir) {
  return readdirSync(dir, { withFileTypes: true }).flatMap((e) =>
    e.isDirectory() ? filesUnder(join(dir, e.name)) : [join(dir, e.name)],
  );
}

// The text a file shows: a workbook's XML parts, anything else as it is.
function shownText(path) {
  if (path.endsWith('.xlsx')) return spawnSync('unzip', ['-p', path], { encoding: 'utf8', maxBuffer: 64 << 20 }).stdout;
  return readFileSync(path, 'utf8');
}

// The data rows of 목록.xlsx (its first row is the header).
function listRows(job) {
  const sheet = spawnSync('unzip', ['-p', join(job, '목록.xlsx'), 'xl/worksheets/sheet1.xml'], { encoding: 'utf8' }).stdout;
  return (sheet.match(/<row /g) ?? []).length - 1;
}

// The texts of column C (결과) of 목록.xlsx, row by row after the header.
function listResults(job) {
  const unzip = (part) => spawnSync('unzip', ['-p', join(job, '목록.xlsx'), part], { encoding: 'utf8' }).stdout;
  const shared = [...unzip('xl/sharedStrings.xml').matchAll(/<si>(.*?)<\/si>/gs)].map((m) => m[1].replace(/<[^>]+>/g, ''));
  return [...unzip('xl/worksheets/sheet1.xml').matchAll(/<c r="C(\d+)"([^>]*)>(?:<v>(.*?)<\/v>)?/g)]
    .filter((m) => m[1] !== '1')
    .map((m) => (/t="s"/.test(m[2]) ? shared[Number(m[3])] : m[3]));
}

// Adds `dir` through the folder dialog and waits until the list shows `count` documents.
async function addFolder(dir, count) {
  await harness.queueDialogAnswers([dir]);
  await page.getByRole('button', { name: '폴더 열기' }).first().click();
  await docList().getByText(`${count}개`, { exact: true }).waitFor();
}

// Records every text the progress box shows from now on, however briefly it is there.
async function watchProgress() {
  await page.evaluate(() => {
    window.__progressSeen = [];
    const look = () => {
      const box = document.querySelector('[data-testid="ready-progress"]');
      if (box) window.__progressSeen.push(box.textContent.trim());
    };
    new MutationObserver(look).observe(document.body, { subtree: true, childList: true, characterData: true });
  });
}

// With the card of the model prepared at start-up and without its file, start-up passes it over
// quietly, as in an installation that has no detector.
function cardWithoutModel(models) {
  copyFileSync(join(repo, 'models', 'libpdfium.so'), join(models, 'libpdfium.so'));
  copyFileSync(join(repo, 'models', 'yolox_s.yaml'), join(models, 'yolox_s.yaml'));
}

before(async () => {
  app = await openEdition('ready', { models: cardWithoutModel, heading: '한글 AI 변환' });
  ({ harness, page } = app);
  const docs = join(harness.root, 'docs');
  const makeDocs = join(dirname(dirname(dirname(findHarness('ready')))), 'tests', 'make_docs');
  await run(makeDocs, [docs]);
  folder = join(harness.root, '자료');
  mkdirSync(folder);
  for (const name of ['sample-report.hwpx', 'sample.xlsx', 'sample-cp949.txt', 'sample.png']) {
    copyFileSync(join(docs, name), join(folder, name));
  }
  copyFileSync(join(repo, 'tests', 'fixtures', 'pdf', 'personal.pdf'), join(folder, 'sample-text.pdf'));
  defaultOut = await harness.invoke('ready_default_out');
});

after(() => app?.close());

test('names a file it does not read, lists a folder without its picture and previews the report with headings, hidden data and its merged cell', async () => {
  await page.getByText('여기에 한글 문서나 폴더를 끌어 놓으세요').waitFor();
  // A file of a kind the page does not read is named, and not put in.
  const docx = join(harness.root, '보고서.docx');
  writeFileSync(docx, 'PK');
  await harness.drop([docx]);
  const toasts = () => page.getByRole('status').allInnerTexts();
  await eventually(toasts, (t) => t.some((x) => x.includes('넣지 않은 파일: 보고서.docx')), 'passed-over notice');
  await page.getByText('여기에 한글 문서나 폴더를 끌어 놓으세요').waitFor();
  await addFolder(folder, LISTED.length);
  assert.deepEqual(await listedRows(), LISTED.map((rel) => [rel]));

  await docList().getByRole('button', { name: '자료/sample-report.hwpx' }).click();
  await page.getByTestId('ready-summary-line').getByText(/^2025년 사업 계획 보고서 · 카드 \d+ · 표 1 · /).waitFor();
  const markdown = await preview().innerText();
  const lines = markdown.split('\n');
  assert.equal(lines[0], '# 2025년 사업 계획 보고서');
  assert.ok(lines.includes('## 추진 배경'), markdown);
  assert.ok(lines.includes('## 예산 계획'), markdown);
  for (const value of PLANTED) assert.ok(!markdown.includes(value), `${value} shown in\n${markdown}`);
  assert.match(markdown, /메일은 \*+ 입니다/);
  await screenshot(page, 'ready-markdown');

  await page.getByRole('tab', { name: '표 (1)' }).click();
  const grid = preview().getByRole('table');
  await grid.waitFor();
  await preview().getByText('표1 · 3행 × 3열 · 표 1. 분기별 예산').waitFor();
  // Nine places, one of them covered by the merged cell above it.
  assert.equal(await grid.getByRole('row').count(), 3);
  assert.equal(await grid.getByRole('cell').count(), 8);
  const merged = grid.getByRole('cell', { name: '인건비 및 운영비' });
  assert.equal(await merged.getAttribute('rowspan'), '2');
  assert.deepEqual(await grid.getByRole('row').nth(2).getByRole('cell').allInnerTexts(), ['800만 원', '회계팀']);
  assert.match(await grid.getByRole('cell', { name: '항목' }).getAttribute('class'), /font-bold/);
  await screenshot(page, 'ready-table');

  // A new card size asks for the preview again, with that size, and shows it.
  const reloaded = page.waitForResponse(
    (r) => r.url().includes('/ipc/ready_preview') && JSON.parse(r.request().postData() ?? '{}').options?.chunkTokens === 500,
  );
  await page.getByRole('combobox', { name: '카드 크기' }).selectOption('500');
  assert.equal((await reloaded).status(), 200);
  await grid.waitFor();
  await preview().getByText('표1 · 3행 × 3열 · 표 1. 분기별 예산').waitFor();
  const stored = JSON.parse(await page.evaluate(() => localStorage.getItem('velmora.ready.options')));
  assert.deepEqual(stored, { mask: true, pseudonym: false, chunkTokens: 500 });
});

test('converts the folder into the default folder and writes every output without the planted values', async () => {
  const outRow = page.getByTestId('ready-out');
  await outRow.getByText(defaultOut, { exact: true }).waitFor();
  await outRow.getByText('(시스템 > 저장 폴더)').waitFor();
  await watchProgress();
  await page.getByRole('button', { name: `모두 변환해 저장 (${LISTED.length}개)` }).click();
  const summary = page.getByTestId('ready-run-summary');
  await summary.waitFor();
  await eventually(toasts, hasToast(`문서 ${LISTED.length}개를 AI 데이터로 만들었어요`), 'done toast');
  const seen = await page.evaluate(() => window.__progressSeen);
  assert.ok(seen.some((t) => new RegExp(`^변환 중 \\d / ${LISTED.length}개`).test(t)), JSON.stringify(seen));
  const figures = new RegExp(`^문서 ${LISTED.length}개 변환 · AI 질문용 카드 (\\d+) · 표 1 · 개인정보 \\d+곳 가림`).exec(await summary.innerText());
  assert.ok(figures, await summary.innerText());
  assert.deepEqual(await listedRows(), LISTED.map((rel) => [rel, '변환']));
  await screenshot(page, 'ready-done');

  const jobs = readdirSync(defaultOut);
  assert.equal(jobs.length, 1, jobs.join(', '));
  assert.match(jobs[0], /^자료_\d{8}-\d{6}$/);
  const job = join(defaultOut, jobs[0]);
  assert.deepEqual(readdirSync(job).sort(), ['AI질문용카드.jsonl', 'json', 'md', '목록.xlsx', '표'].sort());
  const named = (ending) => LISTED.map((rel) => rel.replace('/', '_') + ending);
  assert.deepEqual(readdirSync(join(job, 'md')).sort(), named('.md'));
  assert.deepEqual(readdirSync(join(job, 'json')).sort(), named('.json'));
  assert.deepEqual(readdirSync(join(job, '표')), ['자료_sample-report.hwpx.xlsx']);
  const cards = readFileSync(join(job, 'AI질문용카드.jsonl'), 'utf8').trimEnd().split('\n').map((l) => JSON.parse(l));
  assert.equal(cards.length, Number(figures[1]));
  assert.deepEqual([...new Set(cards.map((c) => c.file))].sort(), LISTED);
  assert.equal(listRows(job), LISTED.length);
  const listed = shownText(join(job, '목록.xlsx'));
  for (const rel of LISTED) assert.ok(listed.includes(rel), rel);
  assert.ok(!listed.includes('sample.png'));
  for (const file of filesUnder(job)) {
    const text = shownText(file);
    for (const value of PLANTED) assert.ok(!text.includes(value), `${value} in ${file}`);
  }
});

test('a long run stopped from the page ends as stopped, ignores a late click and lists what it left undone', async () => {
  await page.getByRole('button', { name: '새로 시작' }).click();
  await page.getByText('여기에 한글 문서나 폴더를 끌어 놓으세요').waitFor();
  const many = join(harness.root, '많은문서');
  mkdirSync(many);
  const body = Array.from({ length: 4000 }, (_, i) => `제${i + 1}항 거래처 담당 연락처는 010-${1000 + (i % 9000)}-5678 이며 납품 일정을 확인해 주세요.`).join('\n');
  for (let i = 1; i <= MANY; i++) writeFileSync(join(many, `문서_${String(i).padStart(3, '0')}.txt`), body);
  await addFolder(many, MANY);

  // In the frame after each change of the counter: the counter's share done, and the bar's.
  // Also a second click that lands on the start button the moment it takes the stop button's place.
  await page.evaluate((label) => {
    window.__barSeen = [];
    window.__lateClicks = 0;
    let shown = '';
    new MutationObserver(() => {
      const box = document.querySelector('[data-testid="ready-progress"]');
      if (box && box.textContent !== shown) {
        shown = box.textContent;
        requestAnimationFrame(() => {
          const m = /변환 중 (\d+) \/ (\d+)개/.exec(box.textContent ?? '');
          const bar = box.querySelector('[role="progressbar"]');
          // A card already taken off the page (the run just ended) has no width to compare.
          if (!m || !bar?.firstElementChild || !box.isConnected || bar.getBoundingClientRect().width === 0) return;
          const width = bar.firstElementChild.getBoundingClientRect().width / bar.getBoundingClientRect().width;
          window.__barSeen.push({ counter: Number(m[1]) / Number(m[2]), bar: width });
        });
      }
      const start = [...document.querySelectorAll('button')].find((b) => b.textContent === label);
      if (!box && start && window.__lateClicks === 0 && window.__barSeen.length > 0) {
        window.__lateClicks += 1;
        start.click();
      }
    }).observe(document.body, { subtree: true, childList: true, characterData: true });
  }, `모두 변환해 저장 (${MANY}개)`);

  await page.getByRole('button', { name: `모두 변환해 저장 (${MANY}개)` }).click();
  // The first documents done mean the run is under way in the back end, so the stop reaches it.
  const progress = page.getByTestId('ready-progress');
  await eventually(
    () => progress.innerText().catch(() => ''),
    (t) => Number(/변환 중 (\d+) \//.exec(t)?.[1] ?? 0) >= 3,
    'first documents done',
  );
  await page.getByRole('button', { name: '멈추기' }).click();
  const shown = await eventually(toasts, hasToast('멈췄어요'), 'stopped toast');
  const note = shown.find((t) => t.includes('멈췄어요'));
  const done = Number(new RegExp(`(\\d+) / ${MANY}개까지 했어요`).exec(note)?.[1] ?? NaN);
  assert.ok(done >= 1 && done < MANY, note);
  const banner = page.getByTestId('ready-run-summary');
  await banner.getByText(`멈췄어요 · ${done} / ${MANY}개까지 했어요`).waitFor();
  assert.match(await banner.innerText(), new RegExp(`문서 ${done}개 변환 .* · ${MANY - done}개는 변환 안 함 \\(목록\\.xlsx\\)`));
  // The start button is back, off for a moment, so the late click started nothing.
  const start = page.getByRole('button', { name: `모두 변환해 저장 (${MANY}개)` });
  await start.waitFor();
  assert.equal(await page.evaluate(() => window.__lateClicks), 1);
  await eventually(() => start.isEnabled(), Boolean, 'start button back on');
  await screenshot(page, 'ready-stopped');

  const seen = await page.evaluate(() => window.__barSeen);
  assert.ok(seen.length >= 3, JSON.stringify(seen));
  for (const s of seen) assert.ok(Math.abs(s.bar - s.counter) < 0.004, `bar behind its counter: ${JSON.stringify(seen)}`);

  const jobs = readdirSync(defaultOut).filter((f) => f.startsWith('많은문서_'));
  assert.equal(jobs.length, 1, jobs.join(', '));
  const job = join(defaultOut, jobs[0]);
  assert.ok(existsSync(join(job, '목록.xlsx')));
  // Every document is listed: those done as converted, the rest as not converted.
  assert.equal(listRows(job), MANY);
  const results = listResults(job);
  assert.deepEqual(results.slice(0, done), Array(done).fill('변환'));
  assert.deepEqual(results.slice(done), Array(MANY - done).fill('변환 안 함'));
  assert.equal(readdirSync(join(job, 'md')).length, done);
});

test('a folder\'s links are neither listed nor read: the run lists them as passed over, and its folder is named once complete', async () => {
  await page.getByRole('button', { name: '새로 시작' }).click();
  await page.getByText('여기에 한글 문서나 폴더를 끌어 놓으세요').waitFor();
  const linked = join(harness.root, '링크폴더');
  const outside = join(harness.root, '바깥');
  mkdirSync(join(outside, '공유'), { recursive: true });
  mkdirSync(linked);
  writeFileSync(join(outside, '명단.txt'), '담당 문태오 010-9753-1357\n');
  writeFileSync(join(outside, '공유', '명단.csv'), '성명,연락처\n설보람,010-8642-9753\n');
  writeFileSync(join(linked, '안내.txt'), '회의는 3층에서 합니다.\n');
  symlinkSync(join(outside, '명단.txt'), join(linked, '명단.txt'));
  symlinkSync(join(outside, '공유'), join(linked, '공유'));
  await addFolder(linked, 1);
  assert.deepEqual(await listedRows(), [['링크폴더/안내.txt']]);

  await page.getByRole('button', { name: '모두 변환해 저장 (1개)' }).click();
  await eventually(toasts, hasToast('문서 1개를 AI 데이터로 만들었어요'), 'done toast');
  // A toast of an earlier run can still be showing: the run's own end is its folder losing its
  // pending ending.
  const jobs = await eventually(
    () => readdirSync(defaultOut).filter((f) => f.startsWith('링크폴더_')),
    (found) => found.length === 1 && /^링크폴더_\d{8}-\d{6}$/.test(found[0]),
    'one complete folder, its pending ending gone',
  );
  const job = join(defaultOut, jobs[0]);
  assert.deepEqual(listResults(job), ['건너뜀', '건너뜀', '변환']);
  assert.ok(shownText(join(job, '목록.xlsx')).includes('링크라 건너뜀'));
  for (const file of filesUnder(job)) {
    const text = shownText(file);
    for (const value of ['문태오', '설보람', '9753']) assert.ok(!text.includes(value), `${value} in ${file}`);
  }
  await screenshot(page, 'ready-links');
});

test('a run killed midway leaves its folder named as not complete, and the next run into that folder removes it', async () => {
  const models = syntheticOcrModels();
  const first = await startHarness({ edition: 'ready', models });
  const docs = join(first.root, '긴문서');
  mkdirSync(docs);
  const body = Array.from({ length: 4000 }, (_, i) => `제${i + 1}항 담당 연락처는 010-${1000 + (i % 9000)}-5678 입니다.`).join('\n');
  for (let i = 1; i <= 60; i++) writeFileSync(join(docs, `문서_${String(i).padStart(2, '0')}.txt`), body);
  const out = join(first.root, 'out');
  const options = { mask: true, pseudonym: false, chunkTokens: 1000 };
  const named = await first.invoke('ready_run', { id: 'killed', paths: [docs], options, out });
  const pending = `${named} (만드는 중)`;
  await eventually(() => (existsSync(join(pending, 'md')) ? readdirSync(join(pending, 'md')).length : 0), (n) => n >= 1, 'a document written');
  await first.kill();
  assert.deepEqual(readdirSync(out), [basename(pending)]);
  assert.ok(!existsSync(join(pending, '목록.xlsx')));

  const second = await startHarness({ edition: 'ready', models, root: first.root, cleanup: [models] });
  try {
    const again = await second.invoke('ready_run', { id: 'again', paths: [join(docs, '문서_01.txt')], options, out });
    await eventually(() => existsSync(join(again, '목록.xlsx')), Boolean, 'the second run complete');
    // What the killed run wrote goes with its folder; the new run's folder is complete.
    assert.deepEqual(readdirSync(out), [basename(again)]);
    assert.ok(!basename(again).includes('만드는 중'));
  } finally {
    await second.stop();
  }
});
