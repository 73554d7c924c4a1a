import type { ProcessResult } from '../../lib/api/documents';
import { emptyFields } from '../../lib/fields/fields';
import type { JsonObject, JsonValue } from '../../lib/ipc/json';

// The batch page's rules: item keys, the figures, the rows drawn and the texts made of them.

export const ROW_LIMIT = 500;

export interface BatchItem extends JsonObject {
  source: string;
  page: number | null;
  label: string;
}

export interface PendingJob {
  id: string;
  model_id: string;
  created_at: string;
  total: number;
  done: number;
  failed: number;
  save_db: boolean;
  items: BatchItem[];
}

export const grouped = (n: number) => n.toLocaleString('ko-KR');

export const itemKey = (item: BatchItem) => `${item.source}#${item.page ?? ''}`;

// The new items not already in the queue, in order; a repeat inside `added` is left out too.
export function appendNew(queue: BatchItem[], added: BatchItem[]): BatchItem[] {
  const seen = new Set(queue.map(itemKey));
  const out = [...queue];
  for (const item of added) {
    const key = itemKey(item);
    if (seen.has(key)) continue;
    seen.add(key);
    out.push(item);
  }
  return out;
}

export const isPdf = (path: string) => path.toLowerCase().endsWith('.pdf');

export function pictureItem(path: string): BatchItem {
  const cut = Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\'));
  return { source: path, page: null, label: cut >= 0 ? path.slice(cut + 1) : path };
}

export function planItem(value: JsonObject): BatchItem {
  const page = value.page;
  return {
    source: String(value.source ?? ''),
    page: typeof page === 'number' ? page : null,
    label: String(value.label ?? ''),
  };
}

const isObject = (v: JsonValue): v is JsonObject => typeof v === 'object' && v !== null && !Array.isArray(v);

export function pendingJob(value: JsonObject): PendingJob {
  const n = (v: unknown) => (typeof v === 'number' ? v : 0);
  return {
    id: String(value.id ?? ''),
    model_id: String(value.model_id ?? ''),
    created_at: String(value.created_at ?? ''),
    total: n(value.total),
    done: n(value.done),
    failed: n(value.failed),
    save_db: value.save_db === true,
    items: Array.isArray(value.items) ? value.items.filter(isObject).map(planItem) : [],
  };
}

export function formatDuration(seconds: number): string {
  if (seconds >= 3600) {
    const hours = Math.floor(seconds / 3600);
    return `${hours}시간 ${Math.round((seconds - hours * 3600) / 60)}분`;
  }
  if (seconds >= 60) {
    const minutes = Math.floor(seconds / 60);
    return `${minutes}분 ${Math.round(seconds - minutes * 60)}초`;
  }
  return `${Math.round(seconds)}초`;
}

export const successful = (results: ProcessResult[]) => results.filter((r) => r.result_type !== 'error');

export interface ResultFigures {
  averageMs: number;
  averageConfidence: number | null;
  fromPdfText: number;
}

export function resultFigures(results: ProcessResult[]): ResultFigures {
  const good = successful(results);
  const confidences = good.map((r) => r.ocr_confidence).filter((c): c is number => c !== null);
  const mean = (v: number[]) => v.reduce((a, b) => a + b, 0) / v.length;
  return {
    averageMs: good.length ? mean(good.map((r) => r.processing_time_ms)) : 0,
    averageConfidence: confidences.length ? mean(confidences) : null,
    fromPdfText: good.filter((r) => r.text_source === 'pdf').length,
  };
}

export interface Timing {
  elapsed: number; // seconds
  rate: number; // items per second since the start or resume
  remaining: number | null; // seconds
}

export function timing(now: number, start: number | null, done: number, base: number, total: number): Timing {
  const elapsed = start === null ? 0 : (now - start) / 1000;
  const rate = elapsed > 2 ? (done - base) / elapsed : 0;
  return { elapsed, rate, remaining: rate > 0 ? (total - done) / rate : null };
}

export interface Row {
  number: number;
  label: string;
  result: ProcessResult | null;
  item: BatchItem | null;
}

// The rows the table draws and how many it leaves out: the results in item order, then the queue
// items without a result (`done` holds the queue positions that have one). At most 500 rows: the
// first ones, or once there are many results, the newest of them and the items that come next.
export function tableRows(
  results: ProcessResult[],
  queue: BatchItem[],
  done: ReadonlySet<number> = new Set(),
): { rows: Row[]; hidden: number } {
  const waiting = done.size === 0 ? queue : queue.filter((_, i) => !done.has(i));
  const count = results.length + waiting.length;
  const first = Math.max(0, Math.min(results.length - ROW_LIMIT / 2, count - ROW_LIMIT));
  const end = Math.min(count, first + ROW_LIMIT);
  const rows: Row[] = results
    .slice(first, end)
    .map((r, i) => ({ number: first + i + 1, label: r.file_name, result: r, item: null }));
  for (let n = Math.max(first, results.length); n < end; n++) {
    const item = waiting[n - results.length] as BatchItem;
    rows.push({ number: n + 1, label: item.label, result: null, item });
  }
  return { rows, hidden: count - rows.length };
}

export const cancelNotice = (done: number, total: number) =>
  `${done}/${total}건까지 처리했습니다. "이어서 하기" 로 남은 것을 처리할 수 있습니다.`;

export const exportName = (now: number, extension: string) => `batch_${now}.${extension}`;

// The ledger's refusal of a document it holds already: the save goes on with the next result.
export const isLedgerDuplicate = (error: string) => error.startsWith('이미 장부에 있는 ');
// The record a duplicate refusal names ("… (#7, 승인번호 …)"), or the text itself when it names none.
export const ledgerDuplicateOf = (error: string) => /\(#(\d+)/.exec(error)?.[1] ?? error;

// The results a job enters in the ledger, in their order: every one read into fields. The ledger
// itself joins the pages of one PDF that make one document (a statement whose header repeats on
// every page and whose total is on its last), as it does for the folder watch and the phone.
export const ledgerResults = (results: ProcessResult[]) =>
  results.filter((r) => r.result_type !== 'error' && r.fields !== null);

// The record ledger_save takes for a result.
export function ledgerRecordOfResult(r: ProcessResult): JsonObject {
  return { ...emptyFields(), ...r.fields, id: 0, file_name: r.file_name, is_verified: false, memo: '', created_at: '', updated_at: '' };
}

// The notice after "장부 저장": how many were saved, and how many the ledger held already.
export function ledgerSavedNotice(saved: number, skipped: number): { title: string; desc: string } {
  const held = skipped > 0 ? ` 이미 장부에 있는 ${skipped}건은 건너뛰었습니다.` : '';
  return { title: `${saved}건 장부에 저장됨`, desc: `미검증 상태입니다. 장부 화면에서 확인하세요.${held}` };
}
