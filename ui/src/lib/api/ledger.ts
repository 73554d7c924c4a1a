import type { JsonObject } from '../ipc/json';
import { call } from './call';
import { flag, list, nothing, nullable, object, record, text } from './decode';

// The ledger: its records, workbook and page exports, business cards, e-invoices, the folder
// watch that fills it and the phone inbox.

// The folder watch's state, kept whole by the store; the ledger page reads its other members.
export interface WatchStatus extends JsonObject {
  running: boolean;
}

export const decodeWatchStatus = record<WatchStatus>({ running: flag });

// Sent by the folder watch after each change, with the watch's state as payload.
export const WATCH_UPDATE_EVENT = 'watch-update';

export const ledgerList = () => call('ledger_list', {}, list(object));
export const ledgerSave = (record: JsonObject, sourcePath: string | null = null) =>
  call('ledger_save', { record, sourcePath }, object);
export const ledgerDelete = (id: number) => call('ledger_delete', { id }, nothing);
export const ledgerExportXlsx = (outputPath: string) => call('ledger_export_xlsx', { outputPath }, text);
export const ledgerImportXlsx = (filePath: string) => call('ledger_import_xlsx', { filePath }, object);
export const ledgerExportHtml = (outputPath: string, title: string | null = null) =>
  call('ledger_export_html', { outputPath, title }, text);
export const ledgerPublish = (dir: string) => call('ledger_publish', { dir }, text);
export const cardsExportVcf = (outputPath: string) => call('cards_export_vcf', { outputPath }, text);
export const einvoiceImport = (paths: string[]) => call('einvoice_import', { paths }, object);
export const watchStart = (dir: string, publishDir: string | null = null) =>
  call('watch_start', { dir, publishDir }, decodeWatchStatus);
export const watchStop = () => call('watch_stop', {}, nullable(decodeWatchStatus));
export const watchStatus = () => call('watch_status', {}, nullable(decodeWatchStatus));
export const phoneStart = () => call('phone_start', {}, object);
export const phoneStop = () => call('phone_stop', {}, nothing);
