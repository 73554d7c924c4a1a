import type { LedgerImportSummary, LedgerRecord, PhoneReply, TaxInvoiceImportSummary, WatchStatus } from '../../lib/api/ledger';
import { checkFields } from '../../lib/fields/checkFields';
import { emptyFields } from '../../lib/fields/fields';

// The ledger page's rules, apart from rendering: which records show, the figures over them, the
// texts of the list, the notices of the imports and of phone items, and the move after a save.

export const SOURCE_LABELS: Record<string, string> = {
  ocr: '사진',
  pdf: 'PDF',
  xml: '전자세금계산서',
  hometax: '홈택스',
  phone: '휴대폰 사진',
};

export const PHONE_ENTRIES_KEPT = 50;

export function newRecord(): LedgerRecord {
  return {
    id: 0,
    file_name: '',
    ...emptyFields(),
    memo: '',
    is_verified: false,
    created_at: '',
    updated_at: '',
  };
}

// Not verified yet, and the field checks doubt at least one field.
export function needsCheck(r: LedgerRecord, now: Date = new Date()): boolean {
  return !r.is_verified && checkFields(r, now).suspects.size > 0;
}

export interface ListFilter {
  search: string;
  unverifiedOnly: boolean;
  needsCheckOnly: boolean;
}

function searchText(r: LedgerRecord): string {
  return [r.vendor, r.biz_no, r.memo, r.file_name, r.doc_type, r.doc_date, ...r.items.map((i) => i.name)]
    .join(' ')
    .toLowerCase();
}

export function visibleRecords(records: LedgerRecord[], f: ListFilter, now: Date = new Date()): LedgerRecord[] {
  const wanted = f.search.trim().toLowerCase();
  return records.filter(
    (r) =>
      (!f.unverifiedOnly || !r.is_verified) &&
      (!f.needsCheckOnly || needsCheck(r, now)) &&
      (wanted === '' || searchText(r).includes(wanted)),
  );
}

// Over the whole ledger, whatever the filters show.
export function needsCheckCount(records: LedgerRecord[], now: Date = new Date()): number {
  return records.filter((r) => needsCheck(r, now)).length;
}

export function totalOf(records: LedgerRecord[]): number {
  return records.reduce((sum, r) => sum + (r.total_amount ?? 0), 0);
}

export function unverifiedCount(records: LedgerRecord[]): number {
  return records.filter((r) => !r.is_verified).length;
}

// After "verify and save": the first other unverified record of the list as it was before the save.
export function nextUnverified(records: LedgerRecord[], savedId: number): LedgerRecord | null {
  return records.find((r) => !r.is_verified && r.id !== savedId) ?? null;
}

export interface Notice {
  kind: 'success' | 'error';
  title: string;
  body?: string;
}

export function einvoiceNotice(s: TaxInvoiceImportSummary): Notice {
  const suffix = s.purchases !== 0 || s.sales !== 0 ? ` (매입 ${s.purchases} · 매출 ${s.sales})` : '';
  const pieces = [...(s.skipped !== 0 ? [`이미 있는 ${s.skipped}건은 넘김`] : []), ...s.failed];
  const kind = s.failed.length > 0 && s.inserted === 0 ? 'error' : 'success';
  const title = `세금계산서 ${s.inserted}건 넣음${suffix}`;
  return pieces.length > 0 ? { kind, title, body: pieces.join(' · ') } : { kind, title };
}

export function workbookImportBody(s: LedgerImportSummary): string {
  return `수정 ${s.updated}건 · 추가 ${s.inserted}건 · 변경 없음 ${s.unchanged}건`;
}

// "장부_" and today's date in UTC.
export function workbookDefaultName(now: Date): string {
  return `장부_${now.toISOString().slice(0, 10)}.xlsx`;
}

// The first line of the vendor column: a card's person, or the vendor.
export function vendorText(r: LedgerRecord): string | null {
  if (r.doc_type === '명함' && r.card) {
    return [r.card.name, r.card.title, r.vendor].filter((p) => p !== '').join(' · ');
  }
  return r.vendor === '' ? null : r.vendor;
}

// The second line: id, where the record came from, and its file.
export function originText(r: LedgerRecord): string {
  const label = SOURCE_LABELS[r.source];
  return `#${r.id} · ${label ? `${label} · ` : ''}${r.file_name || '직접 입력'}`;
}

// A failure with the file it concerns, as the phone's page writes it.
const failureText = (reply: PhoneReply) => (reply.name ? `${reply.name} — ${reply.error}` : reply.error);
// Grouped whatever the web view's own locale.
const won = (amount: number) => `${amount.toLocaleString('ko-KR')}원`;

export function phoneNotice(reply: PhoneReply): Notice {
  if (!reply.ok) return { kind: 'error', title: '휴대폰 사진을 넣지 못했어요', body: failureText(reply) };
  const pieces = [reply.vendor || '거래처 미상', reply.total === null ? '' : won(reply.total)];
  return { kind: 'success', title: '휴대폰에서 들어왔어요', body: pieces.filter((p) => p !== '').join(' · ') };
}

export type EntryTone = 'ok' | 'check' | 'failed';

export function phoneEntry(reply: PhoneReply): { tone: EntryTone; text: string } {
  if (!reply.ok) return { tone: 'failed', text: `✗ ${failureText(reply)}` };
  let text = reply.need_check ? '⚠ 확인 필요 · ' : '✓ ';
  text += reply.vendor || '거래처 미상';
  if (reply.total !== null) text += ` · ${won(reply.total)}`;
  if (reply.doc_date) text += ` · ${reply.doc_date}`;
  if (reply.count > 1) text += ` 외 ${reply.count - 1}건`;
  return { tone: reply.need_check ? 'check' : 'ok', text };
}

// What the panel counts as entered: every successful upload at least once.
export function phoneSavedCount(entries: PhoneReply[]): number {
  return entries.reduce((n, e) => n + (e.ok ? Math.max(1, e.count) : 0), 0);
}

export function withPhoneEntry<T>(entries: T[], entry: T): T[] {
  return [entry, ...entries].slice(0, PHONE_ENTRIES_KEPT);
}

export type WatchTone = 'off' | 'blocked' | 'running';

export function watchTone(w: WatchStatus | null): WatchTone {
  if (!w?.running) return 'off';
  return w.blocked ? 'blocked' : 'running';
}

export function watchLine(w: WatchStatus | null, publishDir: string | null, ocrLoaded: boolean): string {
  if (w?.running) {
    if (w.blocked) return w.blocked;
    return w.recent[0] ?? `${w.dir} 감시 중 — 이미지·PDF 를 넣으면 자동 등록됩니다`;
  }
  const publish = publishDir ? ' → Excel·HTML 갱신' : '';
  const model = ocrLoaded ? '' : ' (OCR 모델 로드 필요)';
  return `폴더를 정하면 들어오는 스캔 파일을 OCR → 항목 추출 → 장부 등록${publish}까지 자동으로 합니다${model}`;
}

// The phone panel's note, with the places of this machine: the evidence folder inside the
// storage folder, and the port of the link.
export function phoneNote(evidenceDir: string, url: string): string {
  let port = '';
  try {
    const u = new URL(url);
    port = u.port || (u.protocol === 'https:' ? '443' : '80');
  } catch {
    port = '';
  }
  return (
    `사진은 인터넷을 거치지 않고 이 PC 로만 옵니다. 원본은 '${evidenceDir}' 에 날짜·거래처 이름으로 보관돼요. ` +
    `방화벽을 쓰고 있다면 이 PC 의 ${port} 포트를 허용해 주세요.`
  );
}

export interface RowWindow {
  first: number;
  last: number; // one past the last row drawn
}

// The rows of a long list worth drawing: those in view and a margin either side. With no view
// measured yet (a hidden page), the first `fallback` rows.
export function rowWindow(scrollTop: number, viewHeight: number, rows: number, rowHeight: number, margin: number, fallback: number): RowWindow {
  if (viewHeight <= 0) return { first: 0, last: Math.min(rows, fallback) };
  const first = Math.max(0, Math.min(rows, Math.floor(scrollTop / rowHeight)) - margin);
  const last = Math.min(rows, Math.ceil((scrollTop + viewHeight) / rowHeight) + margin);
  return { first, last: Math.max(first, last) };
}

// Said above the list while rows of the ledger cannot be read.
export const damagedNote = (count: number) => `손상된 기록 ${count}건은 건너뛰었어요`;
