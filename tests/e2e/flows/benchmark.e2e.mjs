// "이 PC 성능 측정" on the settings page of the photo edition, over a models folder holding a synthetic
// classifier and the sample picture.
import assert from 'node:assert/strict';
import { copyFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { eventually, screenshot } from '../lib/browser.mjs';
import { openEdition } from '../lib/edition.mjs';
import { repo } from '../lib/harness.mjs';

let app;
let page;

function classifierModels(models) {
  copyFileSync(join(repo, 'tests', 'fixtures', 'models', 'classifier_probs.onnx'), join(models, 'probs.onnx'));
  copyFileSync(join(repo, 'models', 'test_image.jpg'), join(models, 'test_image.jpg'));
  writeFileSync(
    join(models, 'probs.yaml'),
    'model_id: probs\ncategory: classification\nfile: probs.onnx\ninput:\n  width: 320\n  height: 240\n' +
      '  channels: 3\n  preprocess: imagenet\noutput:\n  type: classification\npostprocess:\n  type: softmax_topk\n',
  );
}

before(async () => {
  app = await openEdition('photo', { models: classifierModels, section: '시스템' });
  ({ page } = app);
});

after(() => app?.close());

test('measures this PC: a CPU row, the graphics row running on the CPU, and a verdict on what was timed', async () => {
  await page.getByRole('button', { name: '이 PC 성능 측정' }).click();
  const rows = await eventually(
    () => page.locator('tbody tr').allInnerTexts(),
    (r) => r.length === 2,
    'benchmark rows',
  );
  assert.match(rows[0], /^CPU\s+CPU/);
  assert.match(rows[1], /^그래픽카드\s+사용 불가 \(CPU 로 동작\)/);
  const verdict = await page.getByTestId('bench-verdict').innerText();
  assert.match(verdict, /초당/);
  assert.doesNotMatch(verdict, /측정 실패/);
  // A classifier alone is timed as classification, and says nothing about cameras.
  assert.doesNotMatch(verdict, /카메라/);
  const head = await page.locator('thead').innerText();
  assert.match(head, /분류 1장/);
  assert.doesNotMatch(head, /탐지/);
  await screenshot(page, 'settings-benchmark');
});
