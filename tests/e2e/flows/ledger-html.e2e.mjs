// The ledger HTML page in Chromium, opened from the file the back end wrote for a ledger seeded
// through the commands: tiles, the kind list, every filter, sorting, the detail row, footer sums,
// both charts, the empty state, the CSV download and the print view.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';
import { after, before, test } from 'node:test';
import { screenshot } from '../lib/browser.mjs';
import { openEdition } from '../lib/edition.mjs';

let app;
let page;
let harness;
let file;

// 14 months of documents from 2025-10 to 2026-11, one a month, vendors 거래처0 … 거래처9.
const MONTHS = Array.from({ length: 14 }, (_, i) => {
  const m = 9 + i; // months since 2025-01
  return `${2025 + Math.floor(m / 12)}-${String((m % 12) + 1).padStart(2, '0')}`;
});
const monthly = MONTHS.map((month, i) => ({
  doc_type: i % 2 ? '영수증' : '세금계산서',
  vendor: `거래처${i % 10}`,
  biz_no: `123-45-${String(67000 + i)}`,
  doc_date: `${month}-15`,
  supply_amount: (i + 1) * 9000,
  vat_amount: (i + 1) * 1000,
  total_amount: (i + 1) * 10000,
  payment_method: '카드',
  is_verified: i % 3 === 0,
  memo: i === 0 ? '첫 달' : '',
  items: i === 0 ? [{ name: '원두커피', quantity: 2, unit_price: 4500, amount: 9000 }] : [],
}));
const formula = { doc_type: '영수증', vendor: '=1+1', doc_date: '2026-11-20', total_amount: 500, memo: 'say "hi"' };
const card = { doc_type: '명함', card: { name: '홍길동', company: '가나상사' } };
const RECORDS = [...monthly, formula, card];
const TOTAL = RECORDS.reduce((s, r) => s + (r.total_amount ?? 0), 0);

const won = (n) => n.toLocaleString('ko-KR');
const bodyRows = () => page.locator('#body tr:not(.detail)');
const setValue = (id, value) =>
  page.evaluate(
    ([i, v]) => {
      const el = document.getElementById(i);
      el.value = v;
      el.dispatchEvent(new Event('input', { bubbles: true }));
    },
    [id, value],
  );

before(async () => {
  app = await openEdition('doc', { goto: false });
  ({ harness, page } = app);
  await harness.invoke('init_db', { dbPath: join(harness.root, '장부.db') });
  for (const record of RECORDS) await harness.invoke('ledger_save', { record, sourcePath: null });
  file = join(harness.root, '장부.html');
  assert.equal(await harness.invoke('ledger_export_html', { outputPath: file, title: null }), `HTML 대시보드 ${RECORDS.length}건 → ${file}`);
  await page.goto(pathToFileURL(file).href);
});

after(() => app?.close());

test('shows the tiles, the kind list, the footer and both charts', async () => {
  assert.equal(await page.title(), 'Velmora 장부');
  const tiles = await page.locator('#kpis .kpi').allInnerTexts();
  assert.deepEqual(
    tiles.map((t) => t.replace(/\s+/g, ' ')),
    [
      `문서 수 ${RECORDS.length}건`,
      `합계 ${won(TOTAL)}원`,
      `부가세 ${won(monthly.reduce((s, r) => s + r.vat_amount, 0))}원`,
      '거래처 11곳',
      `검증 완료 5 / ${RECORDS.length}`,
    ],
  );
  assert.deepEqual(await page.locator('#type option').allInnerTexts(), ['문서 종류 전체', '명함', '세금계산서', '영수증']);
  assert.equal(await bodyRows().count(), RECORDS.length);
  assert.match(await page.locator('#foot').innerText(), new RegExp(`보이는 ${RECORDS.length}건 합계`));
  assert.match(await page.locator('#foot').innerText(), new RegExp(won(TOTAL)));

  // The last 12 months, the newest holding 140,000 + 500 won.
  const columns = page.locator('#monthly .col');
  assert.equal(await columns.count(), 12);
  assert.equal(await columns.first().locator('.mon').innerText(), '25-12');
  assert.equal(await columns.last().locator('.amt').innerText(), '14만');
  assert.equal(await columns.last().getAttribute('title'), `2026-11 · ${won(140500)}원`);
  const vendors = page.locator('#vendors .hrow');
  assert.equal(await vendors.count(), 8);
  assert.equal(await vendors.first().locator('.name').innerText(), '거래처3'); // 40,000 + 140,000
  assert.equal(await vendors.first().locator('.sum').innerText(), `${won(180000)}원`);
  await screenshot(page, 'ledger-html');
});

test('filters by kind, verification, dates and search, and resets', async () => {
  const count = () => bodyRows().count();
  await page.selectOption('#type', '명함');
  assert.equal(await count(), 1);
  await page.selectOption('#type', '');
  await page.selectOption('#verified', 'y');
  assert.equal(await count(), 5);
  await page.selectOption('#verified', 'n');
  assert.equal(await count(), RECORDS.length - 5);
  await page.selectOption('#verified', '');
  await page.fill('#from', '2026-01-01');
  assert.equal(await count(), 12); // 11 months of 2026 and the formula vendor; no undated card
  await page.fill('#to', '2026-06-30');
  assert.equal(await count(), 6);
  await page.fill('#from', '');
  await page.fill('#to', '');
  await setValue('q', '  원두 ');
  assert.equal(await count(), 1);
  await setValue('q', 'zzz');
  assert.equal(await count(), 0);
  assert.ok(await page.locator('#empty').isVisible());
  assert.equal(await page.locator('#empty').innerText(), '조건에 맞는 문서가 없습니다.');
  assert.equal(await page.locator('#monthly').innerText(), '날짜가 있는 문서가 없습니다.');
  await page.click('#reset');
  assert.equal(await count(), RECORDS.length);
  assert.equal(await page.inputValue('#q'), '');
  assert.ok(await page.locator('#empty').isHidden());
});

test('sorts by a column both ways with the undated record last, and opens a detail row', async () => {
  const dates = async () => (await bodyRows().locator('td:first-child').allInnerTexts());
  assert.match(await page.locator('#head th').first().innerText(), /날짜 ▼/);
  let seen = await dates();
  assert.equal(seen[0], '2026-11-20');
  assert.equal(seen.at(-1), '-');
  await page.locator('#head th').first().click();
  assert.match(await page.locator('#head th').first().innerText(), /날짜 ▲/);
  seen = await dates();
  assert.equal(seen[0], '2025-10-15');
  assert.equal(seen.at(-1), '-');

  await bodyRows().filter({ hasText: '2025-10-15' }).click();
  const detail = page.locator('#body tr.detail');
  assert.match(await detail.innerText(), /원본 파일: - · 메모: 첫 달/);
  assert.deepEqual(await detail.locator('th').allInnerTexts(), ['품목', '수량', '단가', '금액']);
  assert.deepEqual(await detail.locator('tbody td').allInnerTexts(), ['원두커피', '2', '4,500', '9,000']);
  await bodyRows().filter({ hasText: '2025-10-15' }).click();
  assert.equal(await detail.count(), 0);
});

test('marks the rows the checks doubt and names no folder of this machine', async () => {
  const stored = await harness.invoke('ledger_list');
  const doubtful = stored.filter((r) => !r.is_verified && r.suspects.length > 0);
  assert.ok(doubtful.length > 0 && doubtful.length < RECORDS.length);
  assert.equal(await bodyRows().filter({ hasText: '확인 필요' }).count(), doubtful.length);
  const row = bodyRows().filter({ hasText: '확인 필요' }).first();
  await row.click();
  assert.match(await page.locator('#body tr.detail').innerText(), /확인 필요: /);
  await row.click();
  assert.ok(!readFileSync(file, 'utf8').includes(harness.root), 'the page names where the files lie');
});

test('saves the visible rows as CSV with formulas neutralised', async () => {
  await page.selectOption('#type', '영수증');
  await page.fill('#from', '2026-11-01');
  const [download] = await Promise.all([page.waitForEvent('download'), page.click('#csv')]);
  assert.equal(download.suggestedFilename(), '장부.csv');
  const bytes = readFileSync(await download.path());
  assert.deepEqual([...bytes.subarray(0, 3)], [0xef, 0xbb, 0xbf]);
  const lines = bytes.subarray(3).toString('utf8').split('\r\n');
  assert.equal(lines[0], '"날짜","종류","거래처","사업자번호","공급가액","부가세","합계","결제","검증"');
  // In the order shown: by date, ascending since the sorting test.
  assert.deepEqual(lines.slice(1), [
    `"2026-11-15","영수증","거래처3","123-45-67013","126000","14000","140000","카드","N"`,
    `"2026-11-20","영수증","'=1+1","","","","500","","N"`,
  ]);
  await page.click('#reset');
});

test('prints without the filter bar and the header buttons', async () => {
  await page.emulateMedia({ media: 'print' });
  assert.ok(await page.locator('.filters').isHidden());
  assert.ok(await page.locator('#csv').isHidden());
  assert.ok(await page.locator('#print').isHidden());
  assert.ok(await page.locator('#body').isVisible());
  await page.emulateMedia({ media: 'screen' });
  assert.ok(await page.locator('.filters').isVisible());
});
