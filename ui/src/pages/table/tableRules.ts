import type { SheetIn, TablePage, TableScanResult } from '../../lib/api/table';
import { baseName, stripExtension } from '../../lib/paths';

// The table page's rules, apart from rendering: which files it takes, how edits change a page,
// how wide the grid's columns are, and what a save sends.

export type FileState = 'scanning' | 'ready' | 'error';

export interface FileItem {
  path: string;
  state: FileState;
  doc: TableScanResult | null;
  error: string | null;
  // The user changed its tables since they were found.
  edited: boolean;
  // Which scan of this path the item waits for; an older scan's answer is dropped.
  scan: number;
  // Pages read of all, while a long file is scanned.
  progress?: { done: number; total: number };
}

const TABLE_FILE = /\.(png|jpe?g|bmp|webp|tiff?|pdf)$/i;

export const isTableFile = (path: string) => TABLE_FILE.test(path);

export const TABLE_FILES = { none: '사진(PNG·JPG)이나 PDF 를 넣어 주세요', reads: '사진(PNG·JPG)이나 PDF 만 읽어요' };

export const scannedItems = (items: FileItem[]) => items.filter((i) => i.doc !== null);

export function rowCount(doc: TableScanResult): number {
  return doc.pages.reduce((n, p) => n + p.rows.length, 0);
}

export const columnCount = (rows: string[][]) => rows.reduce((n, r) => Math.max(n, r.length), 0);

// "A" to "Z", starting again after "Z".
export const columnLetter = (index: number) => String.fromCharCode(65 + (index % 26));

// ASCII shows about one character wide, anything else (Hangul, CJK) nearly two.
export function displayWidth(text: string): number {
  let width = 0;
  for (let i = 0; i < text.length; i++) width += text.charCodeAt(i) < 128 ? 1 : 1.9;
  return width;
}

// Each grid column's width in character units, from the rows that look like table rows (two
// non-blank cells or more), so a title across the top does not widen its column.
export function columnWidths(rows: string[][], columns: number): number[] {
  const tableRows = rows.filter((r) => r.filter((c) => c.trim() !== '').length >= 2);
  return Array.from({ length: columns }, (_, j) => {
    if (tableRows.length === 0) return 4 + 3;
    const widest = tableRows.reduce((w, r) => Math.max(w, displayWidth(r[j] ?? '')), 0);
    return Math.min(28, Math.max(4, widest)) + 3;
  });
}

// Edits of one page; each answers a new list of rows and keeps the untouched rows as they were.
export function setCell(rows: string[][], row: number, col: number, value: string): string[][] {
  const columns = columnCount(rows);
  return rows.map((r, i) => {
    if (i !== row) return r;
    const padded = [...r];
    while (padded.length < columns) padded.push('');
    padded[col] = value;
    return padded;
  });
}

export const removeRow = (rows: string[][], row: number) => rows.filter((_, i) => i !== row);

export const removeColumn = (rows: string[][], col: number) => rows.map((r) => r.filter((_, j) => j !== col));

export function withPageRows(doc: TableScanResult, page: number, rows: string[][]): TableScanResult {
  return { ...doc, pages: doc.pages.map((p, i): TablePage => (i === page ? { ...p, rows } : p)) };
}

// One sheet per page of every scanned file: the file's name without extension, and "_" with the
// page number when the file has more than one page.
export function sheetsToSave(items: FileItem[]): SheetIn[] {
  return scannedItems(items).flatMap(({ path, doc }) => {
    const pages = doc?.pages ?? [];
    const stem = stripExtension(baseName(path));
    return pages.map((p, i) => ({ name: pages.length > 1 ? `${stem}_${i + 1}` : stem, rows: p.rows }));
  });
}

// How the scan of one file went.
export interface ScanOutcome {
  path: string;
  rows: number;
  error: string | null;
}

export interface Notice {
  kind: 'info' | 'error';
  title: string;
  desc: string;
}

// The notices after reading files: the rows found in those read, and each file that could not be
// read with its reason.
export function scanNotices(outcomes: ScanOutcome[]): Notice[] {
  const failed = outcomes.filter((o) => o.error !== null);
  const notices: Notice[] = [];
  if (failed.length < outcomes.length) {
    const rows = outcomes.reduce((n, o) => n + o.rows, 0);
    notices.push({
      kind: 'info',
      title: `${outcomes.length - failed.length}개 파일에서 표 ${rows}줄을 찾았어요`,
      desc: '틀린 칸은 눌러서 고치고, 필요 없는 줄은 × 로 빼세요',
    });
  }
  if (failed.length > 0) {
    notices.push({
      kind: 'error',
      title: `${failed.length}개 파일을 읽지 못했어요`,
      desc: failed.map((o) => `${baseName(o.path)}: ${o.error ?? ''}`).join(' · '),
    });
  }
  return notices;
}

// The names of the files left out of a save because they could not be read.
export const unreadNames = (items: FileItem[]) => items.filter((i) => i.state === 'error').map((i) => baseName(i.path));

export const leftOutNote = (names: string[]) => `못 읽어 엑셀에서 빠지는 파일: ${names.join(', ')}`;

export function defaultWorkbookName(items: FileItem[]): string | null {
  const first = scannedItems(items)[0];
  return first ? `${stripExtension(baseName(first.path))}_표.xlsx` : null;
}

export function statusLine(item: FileItem): string {
  if (item.state === 'scanning') return item.progress ? `찾는 중… ${item.progress.done}/${item.progress.total}쪽` : '찾는 중…';
  if (item.state === 'error') return `못 읽음: ${item.error ?? ''}`;
  const doc = item.doc;
  return doc ? `${doc.pages.length}쪽 · ${rowCount(doc)}줄` : '';
}

export function pictureLabel(page: TablePage | null): string {
  if (!page) return '원본';
  return page.source === 'pdf' ? '원본 (PDF 글자로 읽음)' : '원본 (사진 글자 읽기 OCR)';
}
