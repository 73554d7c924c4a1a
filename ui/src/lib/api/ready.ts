import type { JsonObject } from '../ipc/json';
import { call } from './call';
import { flag, list, nullable, num, record, text, textPair } from './decode';

// Turning documents into text ready for AI tools: listing, preview, the run and its stop.

export interface ReadyOptions extends JsonObject {
  mask: boolean;
  pseudonym: boolean;
  chunkTokens: number;
}

// One converted file: "ok", "skipped", "empty" or "error" with its reason, and what it held.
export interface ReadyItemSummary extends JsonObject {
  path: string;
  rel: string;
  format: string;
  status: string;
  message: string;
  title: string;
  docNo: string;
  docDate: string;
  department: string;
  chunks: number;
  tables: number;
  chars: number;
  pii: number;
}

export const decodeReadyItemSummary = record<ReadyItemSummary>({
  path: text,
  rel: text,
  format: text,
  status: text,
  message: text,
  title: text,
  docNo: text,
  docDate: text,
  department: text,
  chunks: num,
  tables: num,
  chars: num,
  pii: num,
});

export interface PreviewChunk extends JsonObject {
  headingPath: string[];
  kind: string;
  tokens: number;
  text: string;
}

export interface TableCell extends JsonObject {
  row: number;
  col: number;
  rowSpan: number;
  colSpan: number;
  text: string;
}

export interface PreviewTable extends JsonObject {
  rows: number;
  cols: number;
  caption: string | null;
  cells: TableCell[];
}

export interface ReadyPreview extends JsonObject {
  result: ReadyItemSummary;
  markdown: string;
  markdownCut: boolean;
  chunks: PreviewChunk[];
  tables: PreviewTable[];
}

export const decodeReadyPreview = record<ReadyPreview>({
  result: decodeReadyItemSummary,
  markdown: text,
  markdownCut: flag,
  chunks: list(record<PreviewChunk>({ headingPath: list(text), kind: text, tokens: num, text })),
  tables: list(
    record<PreviewTable>({
      rows: num,
      cols: num,
      caption: nullable(text),
      cells: list(record<TableCell>({ row: num, col: num, rowSpan: num, colSpan: num, text })),
    }),
  ),
});

export interface ReadySummary extends JsonObject {
  outDir: string;
  files: ReadyItemSummary[];
  ok: number;
  skipped: number;
  failed: number;
  chunks: number;
  tables: number;
  pii: number;
}

export const decodeReadySummary = record<ReadySummary>({
  outDir: text,
  files: list(decodeReadyItemSummary),
  ok: num,
  skipped: num,
  failed: num,
  chunks: num,
  tables: num,
  pii: num,
});

export const READY_PROGRESS_EVENT = 'ready-progress';

export interface ReadyProgress {
  id: string;
  state: string;
  done: number;
  total: number;
  file: string;
  summary: ReadySummary | null;
  error: string | null;
}

export const decodeReadyProgress = record<ReadyProgress>({
  id: text,
  state: text,
  done: num,
  total: num,
  file: text,
  summary: nullable(decodeReadySummary),
  error: nullable(text),
});

export const readyDefaultOut = () => call('ready_default_out', {}, text);
export const readyList = (paths: string[]) => call('ready_list', { paths }, list(textPair));
export const readyPreview = (path: string, options: ReadyOptions) => call('ready_preview', { path, options }, decodeReadyPreview);
export const readyRun = (id: string, paths: string[], options: ReadyOptions, out: string | null = null) =>
  call('ready_run', { id, paths, options, out }, text);
export const readyStop = (id: string) => call('ready_stop', { id }, flag);

