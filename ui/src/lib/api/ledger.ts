import type { BusinessCard, ExtractedFields, LineItem } from '../fields/fields';
import type { JsonObject } from '../ipc/json';
import { call } from './call';
import { flag, list, nothing, nullable, num, record, text } from './decode';

// The ledger: its records, workbook and page exports, business cards, e-invoices, the folder
// watch that fills it and the phone inbox.

// One ledger row: the document fields flat, between the file name and the memo. A record not yet
// stored has id 0.
export interface LedgerRecord extends ExtractedFields {
  id: number;
  file_name: string;
  memo: string;
  is_verified: boolean;
  created_at: string;
  updated_at: string;
}

export const decodeLineItem = record<LineItem>({
  name: text,
  quantity: nullable(num),
  unit_price: nullable(num),
  amount: nullable(num),
});

export const decodeBusinessCard = record<BusinessCard>({
  name: text,
  company: text,
  title: text,
  dept: text,
  phone: text,
  mobile: text,
  fax: text,
  email: text,
  address: text,
  website: text,
});

export const decodeLedgerRecord = record<LedgerRecord>({
  id: num,
  file_name: text,
  doc_type: text,
  vendor: text,
  biz_no: text,
  doc_date: text,
  supply_amount: nullable(num),
  vat_amount: nullable(num),
  total_amount: nullable(num),
  payment_method: text,
  items: list(decodeLineItem),
  warnings: list(text),
  low_confidence: list(text),
  suspects: list(text),
  approval_no: text,
  direction: text,
  buyer_name: text,
  buyer_biz_no: text,
  source: text,
  evidence_path: text,
  card: nullable(decodeBusinessCard),
  quality: text,
  card_company: text,
  card_no: text,
  card_approval: text,
  installment: text,
  memo: text,
  is_verified: flag,
  created_at: text,
  updated_at: text,
});

// The folder watch's state: the reply of the watch commands and the payload of "watch-update".
export interface WatchStatus {
  running: boolean;
  dir: string;
  publish_dir: string | null;
  processed: number;
  failed: number;
  blocked: string;
  recent: string[];
}

export const decodeWatchStatus = record<WatchStatus>({
  running: flag,
  dir: text,
  publish_dir: nullable(text),
  processed: num,
  failed: num,
  blocked: text,
  recent: list(text),
});

// Sent by the folder watch after each change, with the watch's state as payload.
export const WATCH_UPDATE_EVENT = 'watch-update';

// The phone inbox's address and its QR code as SVG text.
export interface PhoneLink {
  url: string;
  qr_svg: string;
}

export const decodePhoneLink = record<PhoneLink>({ url: text, qr_svg: text });

// The outcome of one phone upload: the reply to the phone and the payload of "phone-item".
export interface PhoneReply {
  ok: boolean;
  count: number;
  vendor: string;
  total: number | null;
  doc_date: string;
  need_check: boolean;
  error: string;
  tip: string;
  name: string; // the file's name on the phone; empty when the page did not send it
}

export const decodePhoneReply = record<PhoneReply>({
  ok: flag,
  count: num,
  vendor: text,
  total: nullable(num),
  doc_date: text,
  need_check: flag,
  error: text,
  tip: text,
  name: text,
});

export const PHONE_ITEM_EVENT = 'phone-item';

export interface TaxInvoiceImportSummary {
  inserted: number;
  skipped: number;
  sales: number;
  purchases: number;
  failed: string[];
}

export const decodeTaxInvoiceImportSummary = record<TaxInvoiceImportSummary>({
  inserted: num,
  skipped: num,
  sales: num,
  purchases: num,
  failed: list(text),
});

export interface LedgerImportSummary {
  inserted: number;
  updated: number;
  unchanged: number;
}

export const decodeLedgerImportSummary = record<LedgerImportSummary>({
  inserted: num,
  updated: num,
  unchanged: num,
});

// Newest id first; rows that cannot be read are left out.
export const ledgerList = () => call('ledger_list', {}, list(decodeLedgerRecord));
// How many rows ledgerList left out as damaged.
export const ledgerDamagedCount = () => call('ledger_damaged_count', {}, num);
// Answers the record as stored (id and times set).
export const ledgerSave = (record: JsonObject, sourcePath: string | null = null) =>
  call('ledger_save', { record, sourcePath }, decodeLedgerRecord);
export const ledgerDelete = (id: number) => call('ledger_delete', { id }, nothing);
// The exports answer a line for the user about what was written.
export const ledgerExportXlsx = (outputPath: string) => call('ledger_export_xlsx', { outputPath }, text);
export const ledgerImportXlsx = (filePath: string) =>
  call('ledger_import_xlsx', { filePath }, decodeLedgerImportSummary);
export const ledgerExportHtml = (outputPath: string, title: string | null = null) =>
  call('ledger_export_html', { outputPath, title }, text);
export const ledgerPublish = (dir: string) => call('ledger_publish', { dir }, text);
export const cardsExportVcf = (outputPath: string) => call('cards_export_vcf', { outputPath }, text);
export const einvoiceImport = (paths: string[]) =>
  call('einvoice_import', { paths }, decodeTaxInvoiceImportSummary);
export const watchStart = (dir: string, publishDir: string | null = null) =>
  call('watch_start', { dir, publishDir }, decodeWatchStatus);
// Both answer null when no watch runs.
export const watchStop = () => call('watch_stop', {}, nullable(decodeWatchStatus));
export const watchStatus = () => call('watch_status', {}, nullable(decodeWatchStatus));
export const phoneStart = () => call('phone_start', {}, decodePhoneLink);
export const phoneStop = () => call('phone_stop', {}, nothing);
