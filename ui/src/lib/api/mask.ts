import type { JsonObject } from '../ipc/json';
import { call } from './call';
import { flag, list, num, object, record, text } from './decode';

// Masking personal data in pictures, PDFs and documents, and the folder scan.

export const MASK_KINDS = ['rrn', 'phone', 'email', 'card', 'account', 'license', 'passport', 'name', 'address'];

export interface MaskOptions extends JsonObject {
  kinds: string[];
  rrnFull: boolean;
  phoneFull: boolean;
  cardFull: boolean;
}

// A box to black out, in fractions of its page picture; "manual" for a box the user drew.
export interface BoxFinding extends JsonObject {
  kind: string;
  label: string;
  preview: string;
  x1: number;
  y1: number;
  x2: number;
  y2: number;
  on: boolean;
}

export interface MaskPage extends JsonObject {
  image: string;
  width: number;
  height: number;
  source: string;  // "pdf" (its own text) or "ocr"
  findings: BoxFinding[];
}

// The pages of a picture or PDF with what was found on them; mask_save takes it back whole.
export interface MaskDoc extends JsonObject {
  path: string;
  name: string;
  isPdf: boolean;
  pages: MaskPage[];
}

export const decodeBoxFinding = record<BoxFinding>({
  kind: text,
  label: text,
  preview: text,
  x1: num,
  y1: num,
  x2: num,
  y2: num,
  on: flag,
});
export const decodeMaskPage = record<MaskPage>({ image: text, width: num, height: num, source: text, findings: list(decodeBoxFinding) });
export const decodeMaskDoc = record<MaskDoc>({ path: text, name: text, isPdf: flag, pages: list(decodeMaskPage) });

// A range of characters [a, b) of paragraph `para` of a document.
export interface DocFinding extends JsonObject {
  kind: string;
  label: string;
  preview: string;
  para: number;
  a: number;
  b: number;
  on: boolean;
}

export interface DocScan extends JsonObject {
  path: string;
  name: string;
  format: string;
  paras: string[];
  findings: DocFinding[];
  images: number;
}

export const decodeDocFinding = record<DocFinding>({ kind: text, label: text, preview: text, para: num, a: num, b: num, on: flag });
export const decodeDocScan = record<DocScan>({
  path: text,
  name: text,
  format: text,
  paras: list(text),
  findings: list(decodeDocFinding),
  images: num,
});

export interface PiiScanItem extends JsonObject {
  path: string;
  rel: string;
  format: string;
  status: string;  // "pii", "clean", "skipped" or "error"
  counts: Record<string, number>;
  total: number;
  units: number;
  source: string;
  message: string;
  sha256: string;
}

const counts = (v: unknown, where: string): Record<string, number> => {
  const o = object(v, where);
  for (const [k, n] of Object.entries(o)) num(n, `${where}.${k}`);
  return o as Record<string, number>;
};

export const decodePiiScanItem = record<PiiScanItem>({
  path: text,
  rel: text,
  format: text,
  status: text,
  counts,
  total: num,
  units: num,
  source: text,
  message: text,
  sha256: text,
});

export interface PiiScanReport extends JsonObject {
  root: string;
  outDir: string;
  files: PiiScanItem[];
  scanned: number;
  withPii: number;
  clean: number;
  failed: number;
  byKind: Record<string, number>;
}

export const decodePiiScanReport = record<PiiScanReport>({
  root: text,
  outDir: text,
  files: list(decodePiiScanItem),
  scanned: num,
  withPii: num,
  clean: num,
  failed: num,
  byKind: counts,
});

export const PII_SCAN_PROGRESS_EVENT = 'pii-scan-progress';

export interface PiiScanProgress {
  done: number;
  name: string;
  total: number;
}

export const decodePiiScanProgress = record<PiiScanProgress>({ done: num, name: text, total: num });

export const maskScan = (path: string, options: MaskOptions & { rotate: number }) =>
  call('mask_scan', { path, options }, decodeMaskDoc);
export const maskSave = (doc: MaskDoc, out: string | null = null) => call('mask_save', { doc, out }, text);
export const maskDocScan = (path: string, options: MaskOptions) => call('mask_doc_scan', { path, options }, decodeDocScan);
export const maskDocSave = (path: string, spans: { para: number; a: number; b: number }[], out: string | null = null) =>
  call('mask_doc_save', { path, spans, out }, text);
export const piiScanFolder = (
  root: string,
  options: MaskOptions,
  aiReady: boolean,
  pseudonym: boolean | null,
  out: string | null = null,
) => call('pii_scan_folder', { root, out, options, aiReady, pseudonym }, decodePiiScanReport);

