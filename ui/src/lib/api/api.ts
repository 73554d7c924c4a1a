import { invoke } from '../ipc/invoke';
import type { JsonObject, JsonValue } from '../ipc/json';
import { ReplyShapeError, flag, list, nothing, nullable, num, object, text, type Decoder } from './decode';
import { IMAGE_EXTENSIONS, openMany } from './dialogs';
import {
  decodeAddonStatus,
  decodeAnalyze,
  decodeAutoPrepare,
  decodeBenchmark,
  decodeModelInfo,
  decodePdfOpen,
  decodeResultsSaved,
  decodeStorageInfo,
  decodeSystemInfo,
  decodeWatchStatus,
  type RegisterModelArgs,
  type SaveToDbArgs,
} from './types';

async function call<T>(command: string, args: JsonObject | Uint8Array, decode: Decoder<T>): Promise<T> {
  return decode(await invoke(command, args), command);
}

const pair: Decoder<[string, string]> = (v, where) => {
  const items = list(text)(v, where);
  const [a, b] = items;
  if (items.length !== 2 || a === undefined || b === undefined) throw new ReplyShapeError(where, 'pair');
  return [a, b];
};

// One wrapper per back-end command. Parameters are positional; each wrapper builds the argument
// object with the command's keys. Optional trailing parameters left out are sent as null.
export const api = {
  // Shell and preferences.
  systemInfo: () => call('get_system_info', {}, decodeSystemInfo),
  logDir: () => call('log_dir', {}, nullable(text)),
  storageInfo: () => call('storage_info', {}, decodeStorageInfo),
  setStorageDir: (path: string | null) => call('set_storage_dir', { path }, decodeStorageInfo),
  openPath: (path: string) => call('open_path', { path }, nothing),
  openUrl: (url: string) => call('open_url', { url }, nothing),
  imageDataUrl: (filePath: string) => call('read_image_as_data_url', { filePath }, text),
  setCpuOnly: (cpuOnly: boolean) => call('set_cpu_only', { cpuOnly }, nothing),
  setDetectFine: (on: boolean) => call('set_detect_fine', { on }, nothing),
  unloadModel: () => call('unload_model', {}, nothing),
  ourBizNo: () => call('our_biz_no', {}, text),
  setOurBizNo: (bizNo: string) => call('set_our_biz_no', { bizNo }, text),

  // Models.
  listModels: () => call('list_models', {}, list(decodeModelInfo)),
  refreshModels: () => call('refresh_models', {}, list(decodeModelInfo)),
  loadModel: (modelId: string) => call('load_model', { modelId }, decodeModelInfo),
  analyzeModel: (modelPath: string) => call('analyze_model', { modelPath }, decodeAnalyze),
  registerModel: (args: RegisterModelArgs) => call('register_user_model_cmd', args, decodeModelInfo),
  runBenchmark: (runs: number | null = null) => call('run_benchmark', { runs }, decodeBenchmark),
  autoPrepare: () => call('auto_prepare', {}, decodeAutoPrepare),

  // PDF and tables.
  pdfToImages: (filePath: string) => call('pdf_to_images', { filePath }, list(text)),
  pdfOpen: (filePath: string) => call('pdf_open', { filePath }, decodePdfOpen),
  pdfRenderPage: (docDir: string, index: number) => call('pdf_render_page', { docDir, index }, text),
  pdfSetPassword: (filePath: string, password: string) =>
    call('pdf_set_password', { filePath, password }, nothing),
  tableScan: (path: string) => call('table_scan', { path }, object),
  tableSave: (sheets: JsonObject[], out: string, oneSheet: boolean, headerOnce: boolean) =>
    call('table_save', { sheets, out, oneSheet, headerOnce }, text),

  // Recognition.
  process: (filePath: string) => call('process_document', { filePath }, object),
  processBatch: (filePaths: string[]) => call('process_batch', { filePaths }, list(object)),

  // Batch jobs and exports.
  batchPlan: (paths: string[]) => call('batch_plan', { paths }, list(object)),
  batchStart: (jobId: string, items: JsonObject[], saveDb: boolean) =>
    call('batch_start', { jobId, items, saveDb }, text),
  batchResume: (jobId: string) => call('batch_resume', { jobId }, text),
  batchCancel: (jobId: string) => call('batch_cancel', { jobId }, flag),
  batchPending: () => call('batch_pending', {}, list(object)),
  batchDiscard: (jobId: string) => call('batch_discard', { jobId }, nothing),
  exportJsonl: (results: JsonObject[], outputPath: string) =>
    call('export_jsonl', { results, outputPath }, text),
  exportCsv: (results: JsonObject[], outputPath: string) => call('export_csv', { results, outputPath }, text),

  // History database, ledger and phone inbox.
  initDb: (dbPath: string) => call('init_db', { dbPath }, text),
  saveToDb: (args: SaveToDbArgs) => call('save_result_to_db', args, num),
  searchDb: (keyword: string, limit: number | null = null) =>
    call('search_documents_db', { keyword, limit }, list(object)),
  getDocument: (id: number) => call('get_document_db', { id }, text),
  deleteDocument: (id: number) => call('delete_document_db', { id }, nothing),
  ledgerList: () => call('ledger_list', {}, list(object)),
  ledgerSave: (record: JsonObject, sourcePath: string | null = null) =>
    call('ledger_save', { record, sourcePath }, object),
  ledgerDelete: (id: number) => call('ledger_delete', { id }, nothing),
  ledgerExportXlsx: (outputPath: string) => call('ledger_export_xlsx', { outputPath }, text),
  ledgerImportXlsx: (filePath: string) => call('ledger_import_xlsx', { filePath }, object),
  ledgerExportHtml: (outputPath: string, title: string | null = null) =>
    call('ledger_export_html', { outputPath, title }, text),
  ledgerPublish: (dir: string) => call('ledger_publish', { dir }, text),
  cardsExportVcf: (outputPath: string) => call('cards_export_vcf', { outputPath }, text),
  einvoiceImport: (paths: string[]) => call('einvoice_import', { paths }, object),
  watchStart: (dir: string, publishDir: string | null = null) =>
    call('watch_start', { dir, publishDir }, decodeWatchStatus),
  watchStop: () => call('watch_stop', {}, nullable(decodeWatchStatus)),
  watchStatus: () => call('watch_status', {}, nullable(decodeWatchStatus)),
  phoneStart: () => call('phone_start', {}, object),
  phoneStop: () => call('phone_stop', {}, nothing),

  // Personal-data masking.
  maskScan: (path: string, options: JsonObject) => call('mask_scan', { path, options }, object),
  maskSave: (doc: JsonObject, out: string | null = null) => call('mask_save', { doc, out }, text),
  maskDocScan: (path: string, options: JsonObject) => call('mask_doc_scan', { path, options }, object),
  maskDocSave: (path: string, spans: JsonObject[], out: string | null = null) =>
    call('mask_doc_save', { path, spans, out }, text),
  piiScanFolder: (
    root: string,
    options: JsonObject,
    aiReady: boolean,
    pseudonym: boolean | null,
    out: string | null = null,
  ) => call('pii_scan_folder', { root, options, aiReady, pseudonym, out }, object),

  // AI-ready conversion.
  readyDefaultOut: () => call('ready_default_out', {}, text),
  readyList: (paths: string[]) => call('ready_list', { paths }, list(pair)),
  readyPreview: (path: string, options: JsonObject) => call('ready_preview', { path, options }, object),
  readyRun: (id: string, paths: string[], options: JsonObject, out: string | null = null) =>
    call('ready_run', { id, paths, options, out }, text),
  readyStop: (id: string) => call('ready_stop', { id }, flag),

  // Photo fitting and mosaic.
  photoPresets: () => call('photo_presets', {}, list(object)),
  photoDefaultOut: () => call('photo_default_out', {}, text),
  photoPreview: (path: string, preset: JsonObject, options: JsonObject) =>
    call('photo_preview', { path, preset, options }, object),
  photoRun: (id: string, paths: string[], presets: JsonObject[], options: JsonObject, out: string | null = null) =>
    call('photo_run', { id, paths, presets, options, out }, text),
  photoStop: (id: string) => call('photo_stop', { id }, flag),
  blurScan: (path: string, options: JsonObject) => call('blur_scan', { path, options }, object),
  blurSave: (photo: JsonObject, out: string | null = null) => call('blur_save', { photo, out }, text),
  blurVideoStart: (id: string, path: string, options: JsonObject) =>
    call('blur_video_start', { id, path, options }, text),
  blurVideoStop: (id: string) => call('blur_video_stop', { id }, flag),
  pickMedia: () =>
    openMany({ filters: [{ name: '사진 / 동영상', extensions: [...IMAGE_EXTENSIONS, 'mp4', 'mov', 'avi', 'mkv'] }] }),

  // Cameras and counting.
  cameraStart: () => call('camera_start', {}, object),
  cameraFrame: (jpeg: Uint8Array) => call('camera_frame', jpeg, object),
  cameraStop: () => call('camera_stop', {}, nothing),
  resultsSave: (kind: string, name: string, png: string, meta: JsonValue) =>
    call('results_save', { kind, name, png, meta }, decodeResultsSaved),
  resultsLogCounts: (kind: string, source: string, counts: JsonObject[]) =>
    call('results_log_counts', { kind, source, counts }, text),
  resultsDir: (kind: string) => call('results_dir', { kind }, text),
  ipcamAddon: () => call('ipcam_addon_status', {}, decodeAddonStatus),
  ipcamInstallAddon: (source: string) => call('ipcam_install_addon', { source }, decodeAddonStatus),
  ipcamList: () => call('ipcam_list', {}, list(object)),
  ipcamSave: (cameras: JsonObject[]) => call('ipcam_save', { cameras }, nothing),
  ipcamStart: (id: string, url: string, fps: number | null = null) => call('ipcam_start', { id, url, fps }, nothing),
  ipcamStop: (id: string) => call('ipcam_stop', { id }, flag),
  ipcamStopAll: () => call('ipcam_stop_all', {}, nothing),
  ipcamRunning: () => call('ipcam_running', {}, list(text)),
  countLineGet: (id: string) => call('count_line_get', { id }, nullable(object)),
  countLineSet: (id: string, line: JsonObject | null) => call('count_line_set', { id, line }, nothing),
  countDays: (id: string, from: string, to: string) => call('count_days', { id, from, to }, list(object)),
  countExport: (cams: [string, string][], from: string, to: string, out: string) =>
    call('count_export', { cams, from, to, out }, text),
};

export type Api = typeof api;
