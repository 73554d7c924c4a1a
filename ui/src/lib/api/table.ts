import { call } from './call';
import { list, record, text } from './decode';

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

export const tableScan = (path: string) => call('table_scan', { path }, decodeTableScanResult);
// Answers the path written.
export const tableSave = (sheets: SheetIn[], out: string, oneSheet: boolean, headerOnce: boolean) =>
  call(
    'table_save',
    { sheets: sheets.map((s) => ({ name: s.name, rows: s.rows.map((r) => [...r]) })), out, oneSheet, headerOnce },
    text,
  );
