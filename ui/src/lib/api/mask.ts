import type { JsonObject } from '../ipc/json';
import { call } from './call';
import { object, text } from './decode';

// Masking personal data in pictures, PDFs and documents, and the folder scan.

export const MASK_KINDS = ['rrn', 'phone', 'email', 'card', 'account', 'license', 'passport', 'name', 'address'];

export interface MaskOptions extends JsonObject {
  kinds: string[];
  rrnFull: boolean;
  phoneFull: boolean;
  cardFull: boolean;
}

export const maskScan = (path: string, options: MaskOptions) => call('mask_scan', { path, options }, object);
export const maskSave = (doc: JsonObject, out: string | null = null) => call('mask_save', { doc, out }, text);
export const maskDocScan = (path: string, options: MaskOptions) => call('mask_doc_scan', { path, options }, object);
export const maskDocSave = (path: string, spans: JsonObject[], out: string | null = null) =>
  call('mask_doc_save', { path, spans, out }, text);
export const piiScanFolder = (
  root: string,
  options: MaskOptions,
  aiReady: boolean,
  pseudonym: boolean | null,
  out: string | null = null,
) => call('pii_scan_folder', { root, out, options, aiReady, pseudonym }, object);

