// The masking page of the mask edition against the real back end: a text-layer PDF's findings,
// black in the light theme, switched, a box drawn and the copy saved as pictures without text, all
// before the OCR model is loaded; the first picture loading the edition's OCR model over the
// detector the start-up loads, and reported unread while it cannot be loaded; a PDF opened
// through the password prompt; a picture black exactly in
// the box drawn on it, and rescanned turned; an HWPX document's findings
// and a text added by hand turned into '*' in the saved copy; a generated folder scanned into the
// figures the dialog shows and the 검사보고서.csv it writes; and "새로 시작" asking before it clears.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { copyFileSync, mkdirSync, readdirSync, readFileSync, renameSync, symlinkSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { after, before, test } from 'node:test';
import { promisify } from 'node:util';
import { eventually, nextRequest, screenshot, toastCovers } from '../lib/browser.mjs';
import { openEdition } from '../lib/edition.mjs';
import { findHarness, repo } from '../lib/harness.mjs';
import { writeShippedModels } from '../lib/ocr_models.mjs';

const run = promisify(execFile);

let app;
let harness;
let page;
let docs;

const toasts = () => page.getByRole('status').allInnerTexts();
const hasToast = (...parts) => (t) => t.some((x) => parts.every((p) => x.includes(p)));
const listed = (name) => page.getByRole('list', { name: '파일 목록' }).getByRole('button').filter({ hasText: name }).first();
const maskedFolder = () => join(harness.home, 'Velmora', '개인정보_가림');
const OPTIONS = { kinds: ['rrn', 'phone', 'email', 'card', 'account', 'license', 'passport', 'name', 'address'], rrnFull: false, phoneFull: false, cardFull: false };

before(async () => {
  // The models folder as it comes: the start-up loads the detector, and the page loads the OCR
  // model only when a picture or scanned page needs it.
  app = await openEdition('mask', { models: writeShippedModels, heading: '개인정보 가리기' });
  ({ harness, page } = app);
  // The sample documents come from the test tool built beside the harness.
  docs = join(harness.root, 'docs');
  const makeDocs = join(dirname(dirname(dirname(findHarness('mask')))), 'tests', 'make_docs');
  await run(makeDocs, [docs]);
});

after(() => app?.close());

test('masks a text-layer PDF with no OCR model loaded: one finding off, one box drawn, the copy has no text left', async () => {
  const pdf = join(harness.root, '주문서.pdf');
  copyFileSync(join(repo, 'tests', 'fixtures', 'pdf', 'personal.pdf'), pdf);
  await harness.drop([pdf]);
  await page.getByText('PDF 글자로 찾음').waitFor();
  await eventually(toasts, hasToast('1개 파일에서', '곳을 찾았어요'), 'scan summary');
  const boxes = page.getByTitle(/— 눌러서 가리지 않기$/);
  // The side panel counts the boxes that are on, on the page shown.
  await page.getByText('1 / 2 쪽').waitFor();
  // The page's picture is drawn when first shown; its boxes come with it.
  const found = await eventually(() => boxes.count(), (n) => n >= 2, 'the boxes on the page shown');
  await page.getByText(`가릴 곳 ${found}`).waitFor();
  // Black as the copy will be and as the hint says, in the light theme too.
  assert.equal(await boxes.first().evaluate((b) => getComputedStyle(b).backgroundColor), 'rgb(0, 0, 0)');
  assert.equal(await page.evaluate(() => document.documentElement.dataset.theme ?? 'light'), 'light');

  await boxes.first().click();
  await page.getByText(`가릴 곳 ${found - 1}`).waitFor();
  const picture = await page.getByRole('img', { name: '쪽 그림' }).boundingBox();
  const at = (x, y) => [picture.x + x * picture.width, picture.y + y * picture.height];
  await page.mouse.move(...at(0.6, 0.02));
  await page.mouse.down();
  await page.mouse.move(...at(0.9, 0.06), { steps: 4 });
  await page.mouse.up();
  await page.getByText(`가릴 곳 ${found}`).waitFor();
  await screenshot(page, 'mask-pdf');

  await page.getByRole('button', { name: '가린 파일 저장' }).click();
  await eventually(toasts, hasToast('가린 파일을 저장했어요'), 'saved');
  await page.getByRole('button', { name: '저장됨 — 다시 저장' }).waitFor();
  const copy = readdirSync(maskedFolder()).find((f) => f.endsWith('.pdf'));
  assert.ok(copy, readdirSync(maskedFolder()).join(', '));
  const { stdout } = await run('pdftotext', [join(maskedFolder(), copy), '-']);
  assert.equal(stdout.replace(/[\s\f]/g, ''), '');
});

test('the first picture loads the edition\'s OCR model over the start-up\'s detector; one that cannot load leaves it unread', async () => {
  // The start-up preparation loaded the people detector, which reads no text.
  await eventually(toasts, hasToast('준비 완료'), 'the start-up preparation');
  const reader = join(app.models, 'bar_reader.onnx');
  renameSync(reader, `${reader}.away`);
  const picture = join(harness.root, '스캔.png');
  await run('ffmpeg', ['-v', 'error', '-f', 'lavfi', '-i', 'testsrc=size=320x240', '-frames:v', '1', picture]);
  await harness.drop([picture]);
  await eventually(toasts, hasToast('1개 파일을 읽지 못했어요', 'AI 엔진이 로드되지 않았습니다'), 'failure toast');
  assert.ok(!(await toasts()).some((t) => t.includes('0곳을 찾았어요') || t.includes('OCR 모델이 아니에요')), (await toasts()).join('|'));
  assert.ok((await toasts()).some((t) => t.includes('모델 로드 실패')), (await toasts()).join('|'));
  await listed('스캔.png').getByText(/^못 읽음: AI 엔진이 로드되지 않았습니다/).waitFor();
  await screenshot(page, 'mask-unread');

  renameSync(`${reader}.away`, reader);
  await page.getByRole('button', { name: '이 설정으로 다시 찾기' }).click();
  await eventually(toasts, hasToast('합성 막대 OCR 로드 완료'), 'loaded by the scan');
  await eventually(toasts, hasToast('이 설정으로 다시 찾았어요'), 'rescanned');
  await listed('스캔.png').getByText(/곳 찾음 · 저장 전$/).waitFor();
});

test('asks for the password of a protected PDF and scans it with it', async () => {
  const locked = join(harness.root, '잠긴.pdf');
  copyFileSync(join(repo, 'tests', 'fixtures', 'pdf', 'aes256_user.pdf'), locked);
  await harness.drop([locked]);
  const prompt = page.getByRole('dialog', { name: 'PDF 암호' });
  await prompt.getByPlaceholder('암호').fill('wrong');
  await prompt.getByRole('button', { name: '열기' }).click();
  await prompt.getByText('암호가 틀렸습니다. 다시 입력하세요.').waitFor();
  await prompt.getByPlaceholder('암호').fill('user-pw');
  await screenshot(page, 'mask-password');
  await prompt.getByRole('button', { name: '열기' }).click();
  await listed('잠긴.pdf').getByText(/곳 찾음 · 저장 전$/).waitFor();
  assert.equal(await prompt.count(), 0);
});

// The RGB pixels of any picture ffmpeg reads, after the filter `vf` when given.
async function decodeRgb(path, vf) {
  const { stdout } = await run(
    'ffmpeg',
    ['-v', 'error', '-i', path, ...(vf ? ['-vf', vf] : []), '-f', 'rawvideo', '-pix_fmt', 'rgb24', '-'],
    { encoding: 'buffer', maxBuffer: 64 << 20 },
  );
  return stdout;
}

async function sizeOf(path) {
  const { stdout } = await run('ffprobe', ['-v', 'error', '-show_entries', 'stream=width,height', '-of', 'csv=p=0', path]);
  const [w, h] = stdout.trim().split(',').map(Number);
  return { w, h };
}

test('masks a picture where a box is drawn and nowhere else, and rescans it turned', async () => {
  const picture = join(harness.root, '사진.png');
  await run('ffmpeg', ['-v', 'error', '-f', 'lavfi', '-i', 'testsrc=size=320x240', '-frames:v', '1', picture]);
  await harness.drop([picture]);
  await listed('사진.png').click();
  await page.getByText('사진 글자 읽기(OCR)로 찾음').waitFor();
  await page.getByText('가릴 곳 0').waitFor();
  // The box in fractions of the picture as shown, which the scan may have set upright.
  const box = { x1: 0.125, y1: 0.25, x2: 0.5, y2: 0.5 };
  const shown = await page.getByRole('img', { name: '쪽 그림' }).boundingBox();
  const at = (x, y) => [shown.x + x * shown.width, shown.y + y * shown.height];
  await page.mouse.move(...at(box.x1, box.y1));
  await page.mouse.down();
  await page.mouse.move(...at(box.x2, box.y2), { steps: 4 });
  await page.mouse.up();
  await page.getByText('가릴 곳 1').waitFor();
  await screenshot(page, 'mask-picture');
  await page.getByRole('button', { name: '가린 파일 저장' }).click();
  await page.getByRole('button', { name: '저장됨 — 다시 저장' }).waitFor();
  // The saved banner takes a place kept for it: the picture does not move under the pointer.
  await page.getByText(/^저장했어요 · /).waitFor();
  assert.deepEqual(await page.getByRole('img', { name: '쪽 그림' }).boundingBox(), shown);
  await screenshot(page, 'mask-picture-saved');
  // In the smallest window the side columns give way and the picture keeps a usable width.
  const roomy = page.viewportSize();
  await page.setViewportSize({ width: 1024, height: 640 });
  const small = await page.getByRole('img', { name: '쪽 그림' }).boundingBox();
  assert.ok(small && small.width >= 280, `picture ${JSON.stringify(small)} squeezed at 1024×640`);
  await screenshot(page, 'mask-picture-1024');
  await page.setViewportSize(roomy);
  const copy = readdirSync(maskedFolder()).find((f) => f.startsWith('사진'));
  assert.ok(copy, readdirSync(maskedFolder()).join(', '));
  const copyPath = join(maskedFolder(), copy);

  const { w: W, h: H } = await sizeOf(copyPath);
  const masked = await decodeRgb(copyPath);
  // Count, against the source turned as the copy is, the black inside and the changes outside the
  // box, 4 pixels kept clear of its edges for the rounding of the drawn corners.
  const compare = (source) => {
    let inside = 0;
    let changed = 0;
    for (let y = 0; y < H; y++) {
      for (let x = 0; x < W; x++) {
        const i = (y * W + x) * 3;
        const fx = (d) => x >= box.x1 * W + d && x < box.x2 * W - d;
        const fy = (d) => y >= box.y1 * H + d && y < box.y2 * H - d;
        if (fx(4) && fy(4)) inside += masked[i] + masked[i + 1] + masked[i + 2];
        else if (!(fx(-4) && fy(-4)) && masked.compare(source, i, i + 3, i, i + 3) !== 0) changed += 1;
      }
    }
    return { inside, changed };
  };
  const turns = W === 320 ? [null] : ['transpose=1', 'transpose=2'];
  const results = [];
  for (const turn of turns) results.push(compare(await decodeRgb(picture, turn)));
  const best = results.reduce((a, b) => (b.changed < a.changed ? b : a));
  assert.deepEqual(best, { inside: 0, changed: 0 });

  await page.getByRole('button', { name: '돌리기' }).click();
  await eventually(toasts, hasToast('90° 돌려서 다시 찾았어요'), 'rescanned turned');
  await page.getByRole('button', { name: '돌리기 (90°)' }).waitFor();
});

test('masks an HWPX document: its findings and a text added by hand become * in the copy', async () => {
  await harness.drop([join(docs, 'sample.hwpx')]);
  await listed('sample.hwpx').click();
  await page.getByText('한글 문서 (HWPX) 글자로 찾음').waitFor();
  // The hyperlink's target is read after the body, so what only it holds is found too.
  await page.getByRole('checkbox', { name: '모든 문단 보기 (7)' }).check();
  await page.getByText('개인정보 가림 예시 문서').waitFor();
  const manual = page.getByRole('textbox', { name: '가릴 글자' });
  await manual.fill('예시');
  await manual.press('Enter');
  await eventually(toasts, hasToast("'예시'", '곳을 더했어요'), 'manual text added');
  await screenshot(page, 'mask-hwpx');

  await page.getByRole('button', { name: '가린 파일 저장' }).click();
  // The toast of an earlier save may still show: the button tells this file is written.
  await page.getByRole('button', { name: '저장됨 — 다시 저장' }).waitFor();
  const copy = readdirSync(maskedFolder()).find((f) => f.endsWith('.hwpx'));
  assert.ok(copy, readdirSync(maskedFolder()).join(', '));
  const path = join(maskedFolder(), copy);

  const scan = await harness.invoke('mask_doc_scan', { path, options: OPTIONS });
  const text = scan.paras.join('\n');
  assert.ok(text.includes('*'), text);
  for (const hidden of ['예시', '010-1234-5678', '900101-1234567', 'hong@example.com']) {
    assert.ok(!text.includes(hidden), `${hidden} left in ${text}`);
  }
  const { stdout } = await run('unzip', ['-p', path, 'Contents/section0.xml'], { maxBuffer: 16 << 20 });
  assert.ok(stdout.includes('*'));
  for (const hidden of ['예시', '010-1234-5678', '900101-1234567']) assert.ok(!stdout.includes(hidden), hidden);
});

test('a copy is never saved with options changed after the scan: the page says so, and saves after a rescan', async () => {
  await harness.drop([join(docs, 'sample.hwpx')]);
  await listed('sample.hwpx').click();
  await page.getByText('한글 문서 (HWPX) 글자로 찾음').waitFor();
  const before = readdirSync(maskedFolder());
  const whole = page.getByRole('checkbox', { name: '주민번호 전체' });
  await whole.check();
  await page.getByRole('note').getByText("찾은 뒤 설정을 바꿨어요 — '이 설정으로 다시 찾기' 를 눌러야 바뀐 설정으로 가려요").waitFor();
  await page.getByRole('button', { name: /^(가린 파일 저장|저장됨 — 다시 저장)$/ }).click();
  await eventually(toasts, hasToast('저장하지 못했어요', "'이 설정으로 다시 찾기' 를 누른 뒤 저장해 주세요"), 'refused');
  assert.deepEqual(readdirSync(maskedFolder()), before, 'nothing written');
  await screenshot(page, 'mask-options-changed');

  await page.getByRole('button', { name: '이 설정으로 다시 찾기' }).click();
  await eventually(toasts, hasToast('이 설정으로 다시 찾았어요'), 'rescanned');
  assert.equal(await page.getByRole('note').count(), 0);
  await listed('sample.hwpx').click();
  await page.getByRole('button', { name: '가린 파일 저장' }).click();
  await page.getByRole('button', { name: '저장됨 — 다시 저장' }).waitFor();
  const [copy] = readdirSync(maskedFolder()).filter((f) => !before.includes(f));
  const { stdout } = await run('unzip', ['-p', join(maskedFolder(), copy), 'Contents/section0.xml'], { maxBuffer: 16 << 20 });
  assert.ok(!stdout.includes('900101'), 'the whole number is hidden, as ticked');
  assert.ok(stdout.includes('**************'), stdout);
  await whole.uncheck();
});

// The rows of a CSV text whose lines end in LF, quoted fields unquoted.
function parseCsv(text) {
  const rows = [];
  let row = [];
  let field = '';
  let quoted = false;
  for (let i = 0; i < text.length; i++) {
    const c = text[i];
    if (quoted) {
      if (c === '"' && text[i + 1] === '"') {
        field += '"';
        i += 1;
      } else if (c === '"') quoted = false;
      else field += c;
    } else if (c === '"') quoted = true;
    else if (c === ',') {
      row.push(field);
      field = '';
    } else if (c === '\n') {
      rows.push([...row, field]);
      row = [];
      field = '';
    } else field += c;
  }
  return rows;
}


test('scans a generated folder: the figures and 검사보고서.csv on disk agree', async () => {
  // Documents with personal data of known kinds, one without any, and one that cannot be read.
  const root = join(harness.root, '검사폴더');
  mkdirSync(join(root, '하위'), { recursive: true });
  copyFileSync(join(docs, 'sample.hwpx'), join(root, 'sample.hwpx'));
  copyFileSync(join(docs, 'sample.hwp'), join(root, '하위', 'sample.hwp'));
  copyFileSync(join(repo, 'tests', 'fixtures', 'pdf', 'personal.pdf'), join(root, '주문서.pdf'));
  const planted = ['010-2345-6789', 'kim@example.com'];
  writeFileSync(join(root, '하위', '연락처.txt'), `담당 연락처 ${planted[0]}\n메일 ${planted[1]}\n`);
  writeFileSync(join(root, '회의록.txt'), '다음 회의는 월요일 오전 열 시에 엽니다.\n');
  writeFileSync(join(root, '깨진.pdf'), 'this is not a PDF');
  // Links to a file and a folder outside: listed as passed over, never read.
  const outside = join(harness.root, '검사폴더 밖');
  mkdirSync(join(outside, '공유'), { recursive: true });
  writeFileSync(join(outside, '명단.txt'), '담당 문태오 010-9753-1357\n');
  writeFileSync(join(outside, '공유', '명단.txt'), '담당 설보람 010-8642-9753\n');
  symlinkSync(join(outside, '명단.txt'), join(root, '바깥명단.txt'));
  symlinkSync(join(outside, '공유'), join(root, '공유'));

  await page.getByRole('button', { name: '폴더 검사', exact: true }).click();
  const dialog = page.getByRole('dialog', { name: '폴더 검사' });
  await harness.queueDialogAnswers([root]);
  const picker = nextRequest(page, 'plugin:dialog|open');
  await dialog.getByRole('button', { name: '폴더 고르기' }).click();
  const { options: asked } = (await picker).postDataJSON();
  assert.deepEqual([asked.title, asked.directory], ['검사할 폴더 (하위 폴더까지)', true]);
  await dialog.getByText(root, { exact: true }).waitFor();
  await dialog.getByRole('button', { name: '검사 시작' }).click();
  const shown = await eventually(toasts, hasToast('폴더 검사 끝'), 'scan done');
  const said = shown.find((t) => t.includes('폴더 검사 끝'));
  await eventually(() => dialog.getByRole('button', { name: '닫기' }).isEnabled(), Boolean, 'scan ended');
  await screenshot(page, 'mask-folder-scan');
  // The notice leaves the result table free to read and click.
  assert.equal(await toastCovers(page, dialog.getByRole('table')), false);

  const scans = join(harness.home, 'Velmora', '폴더_검사');
  const made = readdirSync(scans);
  assert.equal(made.length, 1, made.join(', '));
  assert.match(made[0], /^검사폴더_검사결과_\d{8}-\d{4}$/);
  const bytes = readFileSync(join(scans, made[0], '검사보고서.csv'));
  assert.deepEqual([...bytes.subarray(0, 3)], [0xef, 0xbb, 0xbf]);
  const [header, ...rows] = parseCsv(bytes.subarray(3).toString('utf8'));
  const kinds = header.slice(4, -4);
  assert.deepEqual(
    [...header.slice(0, 4), ...header.slice(-4)],
    ['파일', '형식', '결과', '개인정보 합계', '읽은 방법', '문단·줄 수', '메모', 'SHA-256'],
  );
  assert.ok(kinds.length > 0 && kinds.includes('전화번호') && kinds.includes('이메일'), header.join(','));
  const byFile = Object.fromEntries(rows.map((r) => [r[0], r]));
  assert.deepEqual(
    Object.keys(byFile).sort(),
    ['깨진.pdf', 'sample.hwpx', '주문서.pdf', '하위/sample.hwp', '하위/연락처.txt', '회의록.txt', '바깥명단.txt', '공유'].sort(),
  );
  for (const link of ['바깥명단.txt', '공유']) {
    assert.deepEqual([byFile[link][2], byFile[link].at(-2)], ['건너뜀', '링크라 건너뜀 (폴더 밖을 가리킬 수 있어 읽지 않아요)']);
  }
  const count = (r, kind) => Number(r[4 + kinds.indexOf(kind)]);
  const contacts = byFile['하위/연락처.txt'];
  assert.deepEqual([contacts[2], count(contacts, '전화번호'), count(contacts, '이메일')], ['개인정보 있음', 1, 1]);
  assert.deepEqual([byFile['회의록.txt'][2], byFile['회의록.txt'][3]], ['없음', '0']);
  assert.equal(byFile['깨진.pdf'][2], '못 읽음');
  for (const r of rows) assert.equal(Number(r[3]), kinds.reduce((sum, k) => sum + count(r, k), 0), r[0]);

  // The four figures and the kinds' chips against the report.
  const figure = (label) => dialog.getByText(label, { exact: true }).first().locator('..');
  const withResult = (...words) => rows.filter((r) => words.includes(r[2])).length;
  const expected = {
    '검사한 파일': rows.length,
    '개인정보 있음': withResult('개인정보 있음'),
    없음: withResult('없음'),
    '못 읽음·건너뜀': withResult('못 읽음', '건너뜀'),
  };
  assert.deepEqual(Object.values(expected), [8, 4, 1, 3]);
  for (const [label, n] of Object.entries(expected)) {
    assert.equal(await figure(label).innerText(), `${label}\n${n}`);
  }
  const [scanned, withPii, clean, failed] = Object.values(expected);
  assert.ok(said.includes(`${scanned}개 중 개인정보 있음 ${withPii} · 없음 ${clean} · 못 읽음/건너뜀 ${failed}`), said);
  const totals = kinds.map((k) => `${k} ${rows.reduce((sum, r) => sum + count(r, k), 0)}`);
  assert.deepEqual(await dialog.getByTestId('scan-kinds').locator('span').allInnerTexts(), totals);

  // The table lists the report's rows in its order; the filter keeps those with personal data.
  const found = (r) =>
    r[3] === '0'
      ? r.at(-2)
      : kinds
          .filter((k) => count(r, k) > 0)
          .map((k) => `${k} ${count(r, k)}`)
          .join(' · ');
  const method = (r) => (r.at(-4) === '글자 인식' ? '글자 인식 (확인 권장)' : r.at(-4));
  const cells = await Promise.all((await dialog.locator('tbody tr').all()).map((tr) => tr.locator('td').allInnerTexts()));
  assert.deepEqual(
    cells,
    rows.map((r) => [r[0], r[2], found(r), method(r)]),
  );
  await dialog.getByRole('checkbox', { name: '개인정보 있는 파일만' }).check();
  await eventually(() => dialog.locator('tbody tr').count(), (n) => n === expected['개인정보 있음'], 'filtered rows');

  // One AI-ready record per file with text, none holding the planted values.
  const records = readFileSync(join(scans, made[0], 'ai-ready.jsonl'), 'utf8').split('\n').slice(0, -1);
  assert.equal(records.length, rows.filter((r) => Number(r.at(-3)) > 0).length);
  for (const value of [...planted, '문태오', '설보람', '9753']) assert.ok(!records.join('\n').includes(value), value);

  await dialog.getByRole('button', { name: '닫기' }).click();
  await dialog.waitFor({ state: 'detached' });
});

test('names a dropped file it cannot read, and 새로 시작 asks before clearing unsaved files', async () => {
  const docx = join(harness.root, '보고서.docx');
  writeFileSync(docx, 'PK');
  await harness.drop([join(docs, 'sample.hwpx'), docx]);
  await eventually(toasts, hasToast('1개 파일에서'), 'rescanned');
  await eventually(
    toasts,
    hasToast('1개 파일은 넣지 않았어요', '보고서.docx — 사진(PNG·JPG)·PDF·한글(HWP·HWPX) 만 읽어요'),
    'passed-over notice',
  );
  const questions = [];
  page.once('dialog', (d) => {
    questions.push(d.message());
    void d.accept();
  });
  await page.getByRole('button', { name: '새로 시작' }).click();
  await eventually(toasts, hasToast('목록을 비웠어요'), 'cleared');
  assert.equal(questions.length, 1);
  assert.match(questions[0], /^저장하지 않은 파일이 [1-9]개 있어요\. 모두 비우고 처음부터 할까요\?$/);
  await page.getByText('여기에 사진·PDF·한글 문서를 끌어 놓으세요').waitFor();
});
