// The settings page of the doc edition against the real back end and settings file, and the rows
// the mask edition leaves out.
import assert from 'node:assert/strict';
import { mkdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { eventually, screenshot } from '../lib/browser.mjs';
import { openEdition, openSection } from '../lib/edition.mjs';

let app;
let harness;
let browser;
let page;

const storagePath = () => page.getByTestId('storage-path').innerText();
const toasts = () => page.getByRole('status').allInnerTexts();
const settingsFile = () =>
  JSON.parse(readFileSync(join(harness.dataHome, 'com.corlane.velmora.doc', 'settings.json'), 'utf8'));

async function openSettings() {
  await page.goto(harness.url);
  await openSection(page, '시스템');
}

before(async () => {
  app = await openEdition('doc', { section: '시스템' });
  ({ harness, browser, page } = app);
});

after(() => app?.close());

test('shows the storage folder, changes it and goes back to the default', async () => {
  const defaultPath = await eventually(storagePath, (p) => p !== '…', 'storage folder');
  assert.ok(defaultPath.startsWith(harness.home), defaultPath);
  await page.getByText('(기본)').waitFor();
  assert.equal(await page.getByRole('button', { name: '기본으로' }).count(), 0);

  const chosen = join(harness.root, '보관함');
  mkdirSync(chosen);
  await harness.queueDialogAnswers([chosen]);
  await page.getByRole('button', { name: '폴더 바꾸기' }).click();
  await eventually(storagePath, (p) => p === chosen, 'changed storage folder');
  await eventually(toasts, (t) => t.some((x) => x.includes('저장 폴더를 바꿨어요') && x.includes(chosen)), 'success notice');
  assert.equal(await page.getByText('(기본)').count(), 0);
  assert.equal(settingsFile().storage_dir, chosen);
  await screenshot(page, 'settings-changed-folder');

  await page.getByRole('button', { name: '기본으로' }).click();
  await eventually(storagePath, (p) => p === defaultPath, 'default storage folder');
  await page.getByText('(기본)').waitFor();
  assert.equal(settingsFile().storage_dir, '');
});

test('saves a business number and refuses a nine-digit one with the back end message', async () => {
  const field = page.getByLabel('우리 사업자번호');
  await field.fill('2208162517');
  await field.press('Enter');
  await eventually(() => field.inputValue(), (v) => v === '220-81-62517', 'stored number');
  await eventually(toasts, (t) => t.some((x) => x.includes('우리 사업자번호 220-81-62517 저장')), 'saved notice');

  await field.fill('123-45-6789');
  await page.getByRole('button', { name: '저장', exact: true }).click();
  await eventually(
    toasts,
    (t) => t.some((x) => x.includes('저장하지 못했습니다') && x.includes('사업자번호는 숫자 10자리입니다 (예: 123-45-67891)')),
    'refusal notice',
  );
  assert.equal(await field.inputValue(), '123-45-6789');
  assert.equal(settingsFile().our_biz_no, '220-81-62517');

  // A new visit reads the stored number back.
  await openSettings();
  await eventually(() => page.getByLabel('우리 사업자번호').inputValue(), (v) => v === '220-81-62517', 'number after reload');
});

test('shows a CPU-only build and the environment of the doc edition', async () => {
  await page.getByText('이 빌드는 CPU 로만 동작합니다').waitFor();
  assert.equal(await page.getByRole('switch').count(), 0);
  const rows = await eventually(
    () => page.getByTestId('info-row').allInnerTexts(),
    (r) => r.length === 5 && !r[0].includes('…'),
    'environment rows',
  );
  assert.deepEqual(
    rows.map((r) => r.split('\n')[0].trim()),
    ['앱 버전', '실행 제공자', '모델 폴더', 'PDF 읽기', 'DB'],
  );
  await page.getByText('암호화 저장').waitFor();
  assert.ok(rows[0].includes('0.19.0'), rows[0]);
  await screenshot(page, 'settings');

  await page.getByRole('button', { name: '어둡게' }).click();
  assert.equal(await page.evaluate(() => document.documentElement.dataset.theme), 'dark');
  await screenshot(page, 'settings-dark');
  await openSettings();
  assert.equal(await page.evaluate(() => document.documentElement.dataset.theme), 'dark');
  await page.getByRole('button', { name: '밝게' }).click();
});

test('the mask edition shows no database, business number or encrypted storage it does not have', async () => {
  const mask = await openEdition('mask', { browser, section: '시스템' });
  const other = mask.page;
  try {
    const rows = await eventually(
      () => other.getByTestId('info-row').allInnerTexts(),
      (r) => r.length > 0 && !r[0].includes('…'),
      'environment rows',
    );
    assert.deepEqual(
      rows.map((r) => r.split('\n')[0].trim()),
      ['앱 버전', '실행 제공자', '모델 폴더', 'PDF 읽기'],
    );
    assert.equal(await other.getByLabel('우리 사업자번호').count(), 0);
    assert.equal(await other.getByText('암호화 저장').count(), 0);
    const status = await other.getByTestId('status-panel').innerText();
    assert.ok(!status.includes('이력 화면에서 연결'), status);
    await screenshot(other, 'settings-mask');
  } finally {
    await mask.close();
  }
});
