// The photo edition's frame against the real back end.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { eventually, screenshot } from '../lib/browser.mjs';
import { openEdition } from '../lib/edition.mjs';

let app;
let page;

before(async () => {
  app = await openEdition();
  ({ page } = app);
});

after(() => app?.close());

test('the photo edition starts on its first page with exactly its navigation entries', async () => {
  const nav = page.getByRole('navigation', { name: '페이지' });
  await nav.waitFor();
  const labels = await nav.getByRole('button').evaluateAll((buttons) =>
    buttons.map((b) => b.querySelector('span > span')?.textContent ?? ''),
  );
  assert.deepEqual(labels, ['사진 규격 맞춤', '시스템']);
  assert.equal(await nav.locator('[aria-current="page"]').innerText().then((t) => t.split('\n')[0]), '사진 규격 맞춤');
  assert.equal(await page.getByLabel('위치').innerText().then((t) => t.replace(/\s+/g, '')), 'Velmora/사진규격맞춤');
  assert.equal(await page.title(), 'Velmora');

  const status = page.getByTestId('status-panel');
  const text = await status.innerText();
  for (const part of ['엔진', '오프라인 · 외부 전송 0 바이트']) assert.ok(text.includes(part), part);
  // No page of this edition opens a database.
  assert.ok(!text.includes('이력 화면에서 연결'), text);
  // The model picker is part of the photo edition's header.
  await page.getByRole('button', { name: /모델 선택|로드/ }).first().waitFor();
  // The edition logo loads from the embedded assets.
  await eventually(
    () => page.getByRole('img', { name: 'Velmora Photo' }).evaluate((img) => img.complete && img.naturalWidth > 0),
    (loaded) => loaded === true,
    'edition logo',
  );
  await screenshot(page, 'photo');
});

test('the settings page is created on entry and the photo page is kept while it shows', async () => {
  await page.getByRole('button', { name: /시스템/ }).click();
  await page.getByRole('heading', { name: '시스템' }).waitFor();
  assert.equal(await page.locator('[data-page="photo"]').isHidden(), true);
  await page.getByRole('button', { name: /사진 규격 맞춤/ }).click();
  await page.getByRole('heading', { name: '시스템' }).waitFor({ state: 'detached' });
  assert.equal(await page.locator('[data-page="photo"]').isVisible(), true);
});
