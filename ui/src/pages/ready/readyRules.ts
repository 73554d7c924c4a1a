import type { PreviewTable, ReadyItemSummary, ReadySummary, TableCell } from '../../lib/api/ready';

// The AI-ready page's rules, apart from React.

export const PREVIEW_DELAY_MS = 200;

// After a run ends, its start button stays off this long.
export const RESTART_PAUSE_MS = 1000;

export const STATUS_LABELS: Record<string, string> = { ok: '변환', empty: '글 없음', skipped: '건너뜀', error: '못 읽음' };

// The files the back end reads (pictures too: a run passes over those without text and says so).
const READY_FILE = /\.(hwpx?|pdf|png|jpe?g|bmp|tiff?|webp|xlsx|xlsm|xls|ods|txt|csv|md|tsv)$/i;
export const isReadyFile = (path: string) => READY_FILE.test(path);

export const READY_FILES = {
  none: '한글(HWP·HWPX)·PDF·엑셀·글 파일이나 폴더를 넣어 주세요',
  reads: '한글(HWP·HWPX)·PDF·엑셀·글 파일만 읽어요',
};

// The inputs with the new paths appended, each path once.
export function mergeInputs(inputs: string[], added: string[]): string[] {
  const out = [...inputs];
  for (const p of added) if (!out.includes(p)) out.push(p);
  return out;
}

// The folder a run writes to: the chosen one, else the default, else none (the back end decides).
export const runOut = (chosen: string | null, fallback: string): string | null => chosen || fallback || null;

// The selection after a new listing: kept while listed, else the first item.
export function keptSelection(selected: string | null, listed: [string, string][]): string | null {
  if (selected !== null && listed.some(([p]) => p === selected)) return selected;
  return listed[0]?.[0] ?? null;
}

// A table as rows of the cells to draw: a cell at its place with its spans; the places a span
// covers are not drawn again.
export function spanGrid(table: PreviewTable): TableCell[][] {
  const covered = new Set<string>();
  const at = new Map(table.cells.map((c) => [`${c.row}:${c.col}`, c]));
  const rows: TableCell[][] = [];
  for (let r = 0; r < table.rows; r++) {
    const row: TableCell[] = [];
    for (let c = 0; c < table.cols; c++) {
      if (covered.has(`${r}:${c}`)) continue;
      const cell = at.get(`${r}:${c}`) ?? { row: r, col: c, rowSpan: 1, colSpan: 1, text: '' };
      const rowSpan = Math.max(1, Math.min(cell.rowSpan, table.rows - r));
      const colSpan = Math.max(1, Math.min(cell.colSpan, table.cols - c));
      for (let dr = 0; dr < rowSpan; dr++) for (let dc = 0; dc < colSpan; dc++) covered.add(`${r + dr}:${c + dc}`);
      row.push({ ...cell, rowSpan, colSpan });
    }
    rows.push(row);
  }
  return rows;
}

export const CHUNK_KINDS: Record<string, string> = { table: '표', mixed: '글+표', text: '글' };

// The preview's summary line, as parts joined by " · ".
export function previewSummary(r: ReadyItemSummary): string[] {
  const parts = [r.title || r.rel];
  if (r.docNo) parts.push(`문서번호 ${r.docNo}`);
  if (r.docDate) parts.push(r.docDate);
  if (r.department) parts.push(r.department);
  parts.push(`카드 ${r.chunks}`, `표 ${r.tables}`, `${r.chars.toLocaleString('ko-KR')}자`);
  return parts;
}

// The toast at the end of a run that was done.
export function doneToast(s: ReadySummary): { kind: 'info' | 'success'; title: string; desc: string } {
  return {
    kind: s.failed > 0 ? 'info' : 'success',
    title: `문서 ${s.ok}개를 AI 데이터로 만들었어요`,
    desc: `AI 질문용 카드 ${s.chunks}개 · 표 ${s.tables}개${s.pii > 0 ? ` · 개인정보 ${s.pii}곳 가림` : ''}`,
  };
}

// What the end of a run left undone, for its banner: the documents that could not be converted and,
// after a stop, those never reached; both are listed in 목록.xlsx.
export function undoneNote(s: ReadySummary, stopped: { done: number; total: number } | null): string {
  const parts: string[] = [];
  if (s.skipped + s.failed > 0) parts.push(`${s.skipped + s.failed}개는 못 함`);
  if (stopped && stopped.total > stopped.done) parts.push(`${stopped.total - stopped.done}개는 변환 안 함`);
  return parts.length === 0 ? '' : ` · ${parts.join(' · ')} (목록.xlsx)`;
}
