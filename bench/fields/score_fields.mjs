// Reads a folder of documents end to end through the harness of the doc edition with the installed
// OCR model, as a user's files are read, and scores every field against the folder's truth.json.
//   node bench/fields/score_fields.mjs --dir DIR [--route watch|workspace] [--out FILE] [--only TEXT] [-v]
// Routes: "watch" drops every file into a watched folder (init_db, watch_start) and scores the
// ledger records (one per document, its pages joined); "workspace" reads pictures with
// process_document and PDFs page by page (pdf_open, pdf_render_page, process_batch), saving each
// page to the ledger as the workspace does (ledger_save joins a page that goes on the one before).
// truth.json: the layout generator's {documents: [{file, family, producer?, kind, fields}]} (also
// what bench/fields/make_producers.py writes), or {file: {kind, vendor, biz, date, supply,
// supply_alt, vat, total, items: [[name, qty, amount]], buyer, buyer_biz, approval, installment}}
// with kind "two" holding {docs: [...]}.
// Every field the truth prints is scored: kind, vendor, number, date, the three amounts, the items
// by name, quantity and amount, buyer, approval number, instalment, payment; a wrong field counts
// "sure" when its key is not among the record's suspects. Vendors and buyers compare without
// blanks and company forms ((주), 주식회사), and a vendor read with its branch ("가나편의점 선릉점")
// names the truth's shop. Per producer, per field and (with -v) per family; the ledger's record
// count and total beside the printed ones.
import { copyFileSync, existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { startHarness } from '../../tests/e2e/lib/harness.mjs';

const repo = resolve(dirname(fileURLToPath(import.meta.url)), '..', '..');
const args = process.argv.slice(2);
const opt = (name, fallback) => {
  const i = args.indexOf(name);
  return i >= 0 ? args[i + 1] : fallback;
};
const dir = resolve(opt('--dir'));
const route = opt('--route', 'watch');
const out = opt('--out', null);
const verbose = args.includes('-v');
const only = opt('--only', null);

const KINDS = { receipt: '영수증', card: '영수증', tax_invoice: '세금계산서', invoice: '계산서', estimate: '견적서', statement: '거래명세서' };
const PICTURES = ['png', 'jpg', 'jpeg', 'webp', 'bmp'];
const ext = (f) => f.split('.').pop().toLowerCase();

// One truth document in one form.
function fromShared(t) {
  return {
    kind: KINDS[t.kind] ?? t.kind,
    vendor: t.vendor,
    biz_no: t.biz,
    doc_date: t.date,
    supply_amount: t.supply,
    supply_alt: t.supply_alt,
    vat_amount: t.vat,
    total_amount: t.total,
    items: t.items,
    buyer_name: t.buyer,
    buyer_biz_no: t.buyer_biz,
    approval: t.approval,
    installment: t.installment,
    payment_method: t.payment,
  };
}

function fromGenerator(d) {
  const f = d.fields;
  return {
    kind: d.kind,
    vendor: f.vendor,
    biz_no: f.biz_no,
    doc_date: f.doc_date,
    supply_amount: f.supply_amount,
    vat_amount: f.vat_amount,
    total_amount: f.total_amount,
    items: f.items.map((i) => (Array.isArray(i) ? i : [null, null, i])),
    buyer_name: f.buyer_name,
    buyer_biz_no: f.buyer_biz_no,
    approval: f.approval_no ?? f.card_approval,
    installment: f.installment,
    payment_method: f.payment_method,
  };
}

function readTruth() {
  const raw = JSON.parse(readFileSync(join(dir, 'truth.json'), 'utf8'));
  const files = new Map();
  if (Array.isArray(raw.documents)) {
    for (const d of raw.documents) {
      if (!existsSync(join(dir, d.file))) continue;
      files.set(d.file, { family: d.family, producer: d.producer ?? 'browser', docs: [fromGenerator(d)] });
    }
  } else {
    for (const [file, t] of Object.entries(raw)) {
      const docs = t.kind === 'two' ? t.docs.map(fromShared) : [fromShared(t)];
      files.set(file, { family: file.replace(/\.[^.]+$/, ''), producer: 'shared', docs });
    }
  }
  if (only) for (const f of [...files.keys()]) if (!f.includes(only)) files.delete(f);
  return files;
}

const nfkc = (s) => (s ?? '').normalize('NFKC');
const squash = (s) => nfkc(s).replace(/\s+/g, '');
const digits = (s) => (s ?? '').toString().replace(/\D/g, '');

// A trade name as the truth writes it: without the company form ((주), 주식회사) and blanks; the name
// read whole with its branch ("해밀편의점 선릉점", "행복에너지 셀프주유소") names the same shop.
const bareName = (s) => squash(s).replace(/\(주\)|주식회사|\(유\)|유한회사/g, '');
function sameVendor(read, want) {
  const r = bareName(read);
  const w = bareName(want);
  if (r === w) return true;
  if (!w || !r.startsWith(w)) return false;
  const rest = nfkc(read).replace(/\(주\)|주식회사/g, '').trim().slice(nfkc(want).replace(/\(주\)|주식회사/g, '').trim().length).trim();
  return /^\S+(점|소)$/.test(rest);
}

function installmentOf(s) {
  if (s === undefined || s === null) return '';
  const t = String(s).trim();
  if (t === '' ) return '';
  if (t === '일시불') return '일시불';
  const n = parseInt(digits(t), 10);
  if (Number.isNaN(n)) return t;
  return n <= 1 ? '일시불' : String(n);
}

function itemsRight(want, got) {
  if (want.length !== got.length) return false;
  return want.every(([name, q, a], i) => {
    const g = got[i];
    if (a !== null && g.amount !== a) return false;
    if (q !== null && q !== undefined && (g.quantity === null || Math.abs(g.quantity - q) > 1e-6)) return false;
    if (name !== null && name !== undefined && squash(g.name) !== squash(name)) return false;
    return true;
  });
}

// Field key as the record's suspects name it.
const DOUBT_KEY = {
  vendor: ['vendor'],
  biz_no: ['biz_no'],
  doc_date: ['doc_date'],
  supply_amount: ['supply_amount'],
  vat_amount: ['vat_amount'],
  total_amount: ['total_amount'],
  items: ['items'],
  buyer_name: ['buyer_name'],
  buyer_biz_no: ['buyer_biz_no'],
  approval: ['approval_no', 'card_approval'],
  installment: ['installment'],
  payment_method: ['payment_method'],
  doc_type: ['doc_type'],
};

// [field, right, doubted, seen, wanted] for every field the truth prints.
function scoreDoc(want, rec) {
  const r = rec ?? {};
  const doubts = new Set([...(r.suspects ?? []), ...(r.low_confidence ?? [])]);
  const rows = [];
  const add = (key, ok, seen, wanted) =>
    rows.push({ key, ok, doubted: DOUBT_KEY[key].some((k) => doubts.has(k)), seen, wanted });
  add('doc_type', r.doc_type === want.kind || (want.kind === '세금계산서' && r.doc_type === '세금계산서'), r.doc_type, want.kind);
  add('vendor', rec !== undefined && sameVendor(r.vendor, want.vendor), r.vendor, want.vendor);
  add('biz_no', r.biz_no === want.biz_no, r.biz_no, want.biz_no);
  add('doc_date', r.doc_date === want.doc_date, r.doc_date, want.doc_date);
  for (const key of ['supply_amount', 'vat_amount', 'total_amount']) {
    const w = want[key] ?? null;
    const seen = r[key] ?? null;
    const ok = seen === w || (key === 'supply_amount' && want.supply_alt !== undefined && seen === want.supply_alt);
    add(key, rec !== undefined && ok, seen, w);
  }
  if (want.items) {
    const got = r.items ?? [];
    add('items', rec !== undefined && itemsRight(want.items, got),
      got.map((i) => `${i.name}|${i.quantity}|${i.amount}`).join('; '),
      want.items.map(([n, q, a]) => `${n}|${q}|${a}`).join('; '));
  }
  if (want.buyer_name !== undefined) add('buyer_name', bareName(r.buyer_name) === bareName(want.buyer_name), r.buyer_name, want.buyer_name);
  if (want.buyer_biz_no !== undefined) add('buyer_biz_no', r.buyer_biz_no === want.buyer_biz_no, r.buyer_biz_no, want.buyer_biz_no);
  if (want.approval !== undefined && want.approval !== null) {
    const w = digits(want.approval);
    add('approval', rec !== undefined && (digits(r.approval_no) === w || digits(r.card_approval) === w),
      r.card_approval || r.approval_no, want.approval);
  }
  if (want.installment !== undefined && want.installment !== null) {
    add('installment', rec !== undefined && installmentOf(r.installment) === installmentOf(want.installment), r.installment, want.installment);
  }
  if (want.payment_method !== undefined && want.payment_method !== null) {
    add('payment_method', r.payment_method === want.payment_method, r.payment_method, want.payment_method);
  }
  return rows;
}

async function eventually(fn, ok, what, ms = 1_800_000) {
  const end = Date.now() + ms;
  for (;;) {
    const v = await fn();
    if (ok(v)) return v;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 500));
  }
}

const baseOf = (label) => label.replace(/#p[\d-]+$/, '');
const firstPage = (label) => {
  const m = /#p(\d+)/.exec(label);
  return m ? Number(m[1]) : 0;
};

async function viaWatch(h, files, root) {
  await h.invoke('init_db', { dbPath: join(root, 'score.db') });
  await h.invoke('load_model', { modelId: 'ocr_korean' });
  const scan = join(root, 'scan');
  mkdirSync(scan);
  await h.invoke('watch_start', { dir: scan, publishDir: null });
  for (const f of files.keys()) copyFileSync(join(dir, f), join(scan, f));
  const started = Date.now();
  await eventually(
    // A file may be moved away between the listing and its look.
    () => readdirSync(scan).filter((f) => statSync(join(scan, f), { throwIfNoEntry: false })?.isFile()).length,
    (n) => n === 0,
    'every file handled',
  );
  const status = await h.invoke('watch_status', {});
  await h.invoke('watch_stop', {});
  const failed = existsSync(join(scan, '실패')) ? readdirSync(join(scan, '실패')) : [];
  const list = await h.invoke('ledger_list', {});
  return { list, failed, status, seconds: (Date.now() - started) / 1000 };
}

async function viaWorkspace(h, files, root) {
  await h.invoke('init_db', { dbPath: join(root, 'score.db') });
  await h.invoke('load_model', { modelId: 'ocr_korean' });
  const failed = [];
  const started = Date.now();
  for (const f of files.keys()) {
    const path = join(dir, f);
    const save = async (result, label, source) => {
      if (!result.fields) return;
      const record = { ...result.fields, id: 0, file_name: label, memo: '', is_verified: false, created_at: '', updated_at: '' };
      await h.invoke('ledger_save', { record, sourcePath: source });
    };
    try {
      if (PICTURES.includes(ext(f))) {
        const r = await h.invoke('process_document', { filePath: path });
        await save(r, f, r.file_path);
      } else {
        const opened = await h.invoke('pdf_open', { filePath: path });
        const pages = [opened.first_page];
        for (let i = 1; i < opened.page_count; i++) pages.push(await h.invoke('pdf_render_page', { docDir: opened.doc_dir, index: i }));
        const results = await h.invoke('process_batch', { filePaths: pages });
        for (let i = 0; i < results.length; i++) {
          if (results[i].result_type === 'error') continue;
          await save(results[i], `${f}#p${i + 1}`, `${path}#p${i + 1}`);
        }
      }
    } catch (e) {
      failed.push(`${f}: ${e.message}`);
    }
  }
  const list = await h.invoke('ledger_list', {});
  return { list, failed, seconds: (Date.now() - started) / 1000 };
}

const files = readTruth();
const root = mkdtempSync(join(tmpdir(), 'i100-score-'));
const h = await startHarness({ edition: 'doc', models: join(repo, 'models') });
let run;
try {
  run = route === 'watch' ? await viaWatch(h, files, root) : await viaWorkspace(h, files, root);
} finally {
  await h.stop();
  rmSync(root, { recursive: true, force: true });
}

const byFile = new Map();
for (const r of run.list) {
  const f = baseOf(r.file_name);
  if (!byFile.has(f)) byFile.set(f, []);
  byFile.get(f).push(r);
}
for (const list of byFile.values()) list.sort((a, b) => firstPage(a.file_name) - firstPage(b.file_name));

const tallies = new Map(); // group -> {fields, right, wrongTrusted}
const fieldTally = new Map();
const tally = (group) => {
  if (!tallies.has(group)) tallies.set(group, { fields: 0, right: 0, trusted: 0, docs: 0, records: 0 });
  return tallies.get(group);
};
const misses = [];
let wantTotal = 0;
let ledgerTotal = 0;
let wantDocs = 0;
const perFile = [];
for (const [file, t] of files) {
  const recs = byFile.get(file) ?? [];
  const groups = ['all', `producer:${t.producer}`, `family:${t.family}`];
  for (const g of groups) {
    tally(g).docs += t.docs.length;
    tally(g).records += recs.length;
  }
  wantDocs += t.docs.length;
  for (const r of recs) ledgerTotal += r.total_amount ?? 0;
  t.docs.forEach((want, i) => {
    wantTotal += want.total_amount ?? 0;
    const rows = scoreDoc(want, recs[i]);
    perFile.push({ file, doc: i, rows, records: recs.length });
    for (const row of rows) {
      for (const g of [...groups, `field:${row.key}`]) {
        const x = tally(g);
        x.fields += 1;
        if (row.ok) x.right += 1;
        else if (!row.doubted) x.trusted += 1;
      }
      if (!row.ok) misses.push({ file, doc: i, ...row });
    }
  });
}

const pct = (x) => (x.fields ? ((100 * x.right) / x.fields).toFixed(1) : '-');
const lines = [];
lines.push(`route ${route}, ${files.size} files, ${wantDocs} documents, ${run.list.length} ledger records, ${run.seconds.toFixed(0)} s`);
lines.push(`ledger total ${ledgerTotal} vs printed ${wantTotal} (${wantTotal ? ((100 * (ledgerTotal - wantTotal)) / wantTotal).toFixed(2) : 0} %)`);
if (run.failed.length) lines.push(`failed: ${run.failed.join(', ')}`);
for (const [g, x] of [...tallies].sort()) {
  if (g.startsWith('family:') && !verbose) continue;
  lines.push(`${g.padEnd(44)} ${String(x.right).padStart(4)}/${String(x.fields).padEnd(4)} ${pct(x).padStart(5)} %  wrong+sure ${x.trusted}` +
    (g.startsWith('field:') ? '' : `  docs ${x.docs} records ${x.records}`));
}
for (const [g, x] of [...tallies].sort()) {
  if (!g.startsWith('family:') || verbose) continue;
  if (x.right < x.fields || x.records !== x.docs) lines.push(`${g.padEnd(44)} ${x.right}/${x.fields} records ${x.records}/${x.docs} wrong+sure ${x.trusted}`);
}
lines.push('misses:');
for (const m of misses) {
  lines.push(`  ${m.doubted ? '?' : '!'} ${m.file}${m.doc ? `[${m.doc}]` : ''} ${m.key}: read ${JSON.stringify(m.seen)} want ${JSON.stringify(m.wanted)}`);
}
console.log(lines.join('\n'));
if (out) writeFileSync(out, JSON.stringify({ route, tallies: Object.fromEntries(tallies), misses, perFile, ledgerTotal, wantTotal, records: run.list.length, docs: wantDocs }, null, 1));
