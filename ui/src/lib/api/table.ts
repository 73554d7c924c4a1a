import { call } from './call';
import { flag, list, num, record, text } from './decode';

// Tables found in pictures and documents, and their workbook.

export interface TablePage {
  // Top to bottom; every row of one scanned page has the same number of cells.
  rows: string[][];
  // "pdf" when read from the PDF's own text, "ocr" when read from the picture.
  source: string;
  // The picture the page was read from, to show beside the table.
  image: string;
}

export interface TableScanResult {
  path: string;
  name: string;
  pages: TablePage[];
}

export const decodeTablePage = record<TablePage>({ rows: list(list(text)), source: text, image: text });
export const decodeTableScanResult = record<TableScanResult>({ path: text, name: text, pages: list(decodeTablePage) });

// One worksheet to write: its wanted name and its rows (rows may differ in length).
export interface SheetIn {
  name: string;
  rows: string[][];
}

// How far a scan has read: the event TABLE_PROGRESS_EVENT, sent after every page.
export const TABLE_PROGRESS_EVENT = 'table-progress';

export interface TableProgress {
  path: string;
  done: number;
  total: number;
}

export const decodeTableProgress = record<TableProgress>({ path: text, done: num, total: num });

export const tableScan = (path: string) => call('table_scan', { path }, decodeTableScanResult);
// Stops the scan of `path` between two pages (it then fails with "표 찾기를 멈췄어요"); answers
// whether one was under way.
export const tableStop = (path: string) => call('table_stop', { path }, flag);
// Answers the path written.
export const tableSave = (sheets: SheetIn[], out: string, oneSheet: boolean, headerOnce: boolean) =>
  call(
    'table_save',
    { sheets: sheets.map((s) => ({ name: s.name, rows: s.rows.map((r) => [...r]) })), out, oneSheet, headerOnce },
    text,
  );
