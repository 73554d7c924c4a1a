// The ledger total of a folder of distinct browser-printed documents is the sum of their printed
// totals, by the folder watch and by the workspace and the batch together: a statement over two
// pages enters once with its printed total, a PDF of two receipts enters as two, a byte-identical copy
// and a page saved from the workspace before the batch are not entered again.
import assert from 'node:assert/strict';
import { copyFileSync, mkdirSync, mkdtempSync, readdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { eventually, launchBrowser, screenshot } from '../lib/browser.mjs';
import { openEdition } from '../lib/edition.mjs';
import { ledgerDocs } from '../lib/ledger_docs.mjs';
import { OCR_MODEL_ID, writeOcrModels } from '../lib/ocr_models.mjs';

let browser;
let docs;
let docsDir;
const opened = [];
const sum = (list) => list.reduce((s, x) => s + x, 0);

before(async () => {
  browser = await launchBrowser();
  docsDir = mkdtempSync(join(tmpdir(), 'velmora-e2e-docs-'));
  docs = await ledgerDocs(browser, docsDir);
});

after(async () => {
  for (const app of opened) await app.close();
  await browser?.close();
  rmSync(docsDir, { recursive: true, force: true });
});

async function docEdition(options) {
  const app = await openEdition('doc', { browser, models: writeOcrModels, ...options });
  opened.push(app);
  return app;
}

async function ledger(h) {
  const list = await h.invoke('ledger_list', {});
  return { count: list.length, total: sum(list.map((r) => r.total_amount ?? 0)), list };
}

test('the folder watch enters each document once and says when it skipped a copy', async () => {
  const { harness: h } = await docEdition({ goto: false });
  await h.invoke('init_db', { dbPath: join(h.root, 'watch.db') });
  await h.invoke('load_model', { modelId: OCR_MODEL_ID });
  const scan = join(h.root, 'scan');
  mkdirSync(scan);
  await h.invoke('watch_start', { dir: scan, publishDir: null });
  for (const f of docs.files) copyFileSync(f, join(scan, f.split('/').pop()));
  const lines = () => h.invoke('watch_status', {}).then((s) => s.recent);
  await eventually(lines, (l) => l.length === docs.files.length, 'every file handled');
  copyFileSync(docs.copy, join(scan, '영수증_1_사본.pdf'));
  const last = await eventually(lines, (l) => l.length === docs.files.length + 1, 'the copy handled');
  assert.match(last[0], /✓ 영수증_1_사본\.pdf → 장부 0건 \(이미 장부에 있어 1건 건너뜀\)$/);
  assert.ok(last.some((l) => l.endsWith('거래명세서_2쪽.pdf → 장부 1건')), last.join('\n'));
  assert.ok(last.some((l) => l.endsWith('영수증_두장.pdf → 장부 2건')), last.join('\n'));

  const { count, total, list } = await ledger(h);
  assert.equal(count, docs.printed.length);
  assert.equal(total, sum(docs.printed));
  const statement = list.find((r) => r.file_name === '거래명세서_2쪽.pdf#p1-2');
  assert.ok(statement, JSON.stringify(list.map((r) => r.file_name)));
  assert.equal(statement.items.length, 42);
  assert.equal(statement.total_amount, docs.statementTotal);
  // The header printed on each of its pages, 소계 on the first two: one document with the printed total.
  const repeated = list.find((r) => r.file_name === '거래명세서_3쪽.pdf#p1-3');
  assert.ok(repeated, JSON.stringify(list.map((r) => r.file_name)));
  assert.equal(repeated.items.length, 12);
  assert.equal(repeated.total_amount, docs.repeatedTotal);
  assert.equal((await h.invoke('watch_status', {})).processed, docs.printed.length);
  await h.invoke('watch_stop', {});
});

test('a receipt saved from the workspace is not entered again by the batch, and the statement goes once', async () => {
  const { harness: h, page } = await docEdition({ section: '처리 이력' });
  const toasts = () => page.getByRole('status').allInnerTexts();
  await h.queueDialogAnswers([join(h.root, 'ui.db')]);
  await page.getByRole('button', { name: '새 DB 만들기' }).click();
  await eventually(toasts, (t) => t.some((x) => x.includes('DB 연결됨')), 'database connected');

  await page.getByRole('button', { name: /작업 공간/ }).first().click();
  await h.drop([docs.files[0]]);
  const start = page.getByRole('button', { name: '추론 시작' });
  await eventually(() => start.isEnabled(), (on) => on, '"추론 시작" offered');
  await start.click();
  await page.getByRole('button', { name: '다시 추론' }).waitFor();
  await page.getByRole('button', { name: '장부에 저장' }).first().click();
  await eventually(toasts, (t) => t.some((x) => x.includes('장부 #1 에 저장됨')), 'saved from the workspace');

  await page.getByRole('button', { name: /배치 처리/ }).first().click();
  await h.queueDialogAnswers([docs.files]);
  await page.getByRole('button', { name: '파일 추가' }).click();
  // Five receipts, the statements' two and three pages and the two receipts of one PDF.
  await page.getByRole('button', { name: '12장 처리' }).click();
  await eventually(toasts, (t) => t.some((x) => x.includes('배치 완료: 12건')), 'batch done');
  await page.getByRole('button', { name: '장부 저장' }).click();
  await eventually(
    toasts,
    (t) => t.some((x) => x.includes('8건 장부에 저장됨') && x.includes('이미 장부에 있는 1건은 건너뛰었습니다.')),
    'the batch ledger save',
  );
  await screenshot(page, 'ledger-total-batch');
  const { count, total, list } = await ledger(h);
  assert.equal(count, docs.printed.length);
  assert.equal(total, sum(docs.printed));
  assert.equal(list.find((r) => r.file_name.startsWith('거래명세서_3쪽.pdf'))?.total_amount, docs.repeatedTotal);
  await page.close();
});

test('the pages of the repeated-header statement saved one by one, as the workspace saves them, make one record and one copy', async () => {
  const { harness: h } = await docEdition({ goto: false });
  await h.invoke('init_db', { dbPath: join(h.root, 'pages.db') });
  await h.invoke('load_model', { modelId: OCR_MODEL_ID });
  const pdf = docs.files.find((f) => f.endsWith('거래명세서_3쪽.pdf'));
  const opened = await h.invoke('pdf_open', { filePath: pdf });
  assert.equal(opened.page_count, 3);
  const ids = [];
  for (let n = 1; n <= 3; n++) {
    const picture = await h.invoke('pdf_render_page', { docDir: opened.doc_dir, index: n - 1 });
    const read = await h.invoke('process_document', { filePath: picture });
    const record = { ...read.fields, id: 0, file_name: `거래명세서_3쪽.pdf#p${n}`, memo: '', is_verified: false, created_at: '', updated_at: '' };
    ids.push((await h.invoke('ledger_save', { record, sourcePath: `${pdf}#p${n}` })).id);
  }
  assert.deepEqual(ids, [1, 1, 1]);
  const { list } = await ledger(h);
  assert.equal(list.length, 1);
  assert.equal(list[0].file_name, '거래명세서_3쪽.pdf#p1-3');
  assert.equal(list[0].total_amount, docs.repeatedTotal);
  assert.ok(list[0].evidence_path, 'the PDF is kept as evidence');
  const folder = list[0].evidence_path.slice(0, list[0].evidence_path.lastIndexOf('/'));
  assert.deepEqual(readdirSync(folder).length, 1, readdirSync(folder).join(', '));
});
