import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import commandTable from '../../../../../tests/fixtures/command_table.json';
import { api } from '../api';
import type { JsonObject } from '../../ipc/json';

interface Sent {
  command: string;
  body: unknown;
  raw: boolean;
}

let sent: Sent[] = [];
let reply: unknown = null;

beforeEach(() => {
  sent = [];
  reply = null;
  vi.stubGlobal(
    'fetch',
    vi.fn(async (url: string, init: RequestInit) => {
      const command = decodeURIComponent(url.replace(/^\/ipc\//, ''));
      const raw = init.body instanceof Blob;
      const body = raw ? null : JSON.parse(String(init.body));
      sent.push({ command, body, raw });
      return new Response(JSON.stringify(reply), { status: 200 });
    }),
  );
});

afterEach(() => {
  vi.unstubAllGlobals();
});

const obj: JsonObject = { a: 1 };

// Every wrapper, called as a page calls it, and the exact request it must send.
const rows: { wrapper: string; call: () => Promise<unknown>; command: string; body: JsonObject | 'raw' }[] = [
  { wrapper: 'systemInfo', call: () => api.systemInfo(), command: 'get_system_info', body: {} },
  { wrapper: 'logDir', call: () => api.logDir(), command: 'log_dir', body: {} },
  { wrapper: 'storageInfo', call: () => api.storageInfo(), command: 'storage_info', body: {} },
  { wrapper: 'setStorageDir', call: () => api.setStorageDir(null), command: 'set_storage_dir', body: { path: null } },
  { wrapper: 'openPath', call: () => api.openPath('/a'), command: 'open_path', body: { path: '/a' } },
  { wrapper: 'openUrl', call: () => api.openUrl('u'), command: 'open_url', body: { url: 'u' } },
  { wrapper: 'imageDataUrl', call: () => api.imageDataUrl('/p'), command: 'read_image_as_data_url', body: { filePath: '/p' } },
  { wrapper: 'setCpuOnly', call: () => api.setCpuOnly(true), command: 'set_cpu_only', body: { cpuOnly: true } },
  { wrapper: 'setDetectFine', call: () => api.setDetectFine(false), command: 'set_detect_fine', body: { on: false } },
  { wrapper: 'unloadModel', call: () => api.unloadModel(), command: 'unload_model', body: {} },
  { wrapper: 'ourBizNo', call: () => api.ourBizNo(), command: 'our_biz_no', body: {} },
  { wrapper: 'setOurBizNo', call: () => api.setOurBizNo('1'), command: 'set_our_biz_no', body: { bizNo: '1' } },
  { wrapper: 'listModels', call: () => api.listModels(), command: 'list_models', body: {} },
  { wrapper: 'refreshModels', call: () => api.refreshModels(), command: 'refresh_models', body: {} },
  { wrapper: 'loadModel', call: () => api.loadModel('m'), command: 'load_model', body: { modelId: 'm' } },
  { wrapper: 'analyzeModel', call: () => api.analyzeModel('/m'), command: 'analyze_model', body: { modelPath: '/m' } },
  {
    wrapper: 'registerModel',
    call: () =>
      api.registerModel({ modelPath: '/m', category: 'classification', modelId: null, width: 224, height: null, channels: 3 }),
    command: 'register_user_model_cmd',
    body: { modelPath: '/m', category: 'classification', modelId: null, width: 224, height: null, channels: 3 },
  },
  { wrapper: 'runBenchmark', call: () => api.runBenchmark(5), command: 'run_benchmark', body: { runs: 5 } },
  { wrapper: 'autoPrepare', call: () => api.autoPrepare(), command: 'auto_prepare', body: {} },
  { wrapper: 'pdfToImages', call: () => api.pdfToImages('/d'), command: 'pdf_to_images', body: { filePath: '/d' } },
  { wrapper: 'pdfOpen', call: () => api.pdfOpen('/d'), command: 'pdf_open', body: { filePath: '/d' } },
  { wrapper: 'pdfRenderPage', call: () => api.pdfRenderPage('/t', 2), command: 'pdf_render_page', body: { docDir: '/t', index: 2 } },
  { wrapper: 'pdfSetPassword', call: () => api.pdfSetPassword('/d', 'pw'), command: 'pdf_set_password', body: { filePath: '/d', password: 'pw' } },
  { wrapper: 'tableScan', call: () => api.tableScan('/i'), command: 'table_scan', body: { path: '/i' } },
  {
    wrapper: 'tableSave',
    call: () => api.tableSave([obj], '/o.xlsx', true, false),
    command: 'table_save',
    body: { sheets: [obj], out: '/o.xlsx', oneSheet: true, headerOnce: false },
  },
  { wrapper: 'process', call: () => api.process('/f'), command: 'process_document', body: { filePath: '/f' } },
  { wrapper: 'processBatch', call: () => api.processBatch(['/f']), command: 'process_batch', body: { filePaths: ['/f'] } },
  { wrapper: 'batchPlan', call: () => api.batchPlan(['/f']), command: 'batch_plan', body: { paths: ['/f'] } },
  {
    wrapper: 'batchStart',
    call: () => api.batchStart('j', [obj], true),
    command: 'batch_start',
    body: { jobId: 'j', items: [obj], saveDb: true },
  },
  { wrapper: 'batchResume', call: () => api.batchResume('j'), command: 'batch_resume', body: { jobId: 'j' } },
  { wrapper: 'batchCancel', call: () => api.batchCancel('j'), command: 'batch_cancel', body: { jobId: 'j' } },
  { wrapper: 'batchPending', call: () => api.batchPending(), command: 'batch_pending', body: {} },
  { wrapper: 'batchDiscard', call: () => api.batchDiscard('j'), command: 'batch_discard', body: { jobId: 'j' } },
  { wrapper: 'exportJsonl', call: () => api.exportJsonl([obj], '/o'), command: 'export_jsonl', body: { results: [obj], outputPath: '/o' } },
  { wrapper: 'exportCsv', call: () => api.exportCsv([obj], '/o'), command: 'export_csv', body: { results: [obj], outputPath: '/o' } },
  { wrapper: 'initDb', call: () => api.initDb('/db'), command: 'init_db', body: { dbPath: '/db' } },
  {
    wrapper: 'saveToDb',
    call: () => api.saveToDb({ fileName: 'f', domainType: 'd', modelId: 'm', isVerified: false, jsonContent: '{}' }),
    command: 'save_result_to_db',
    body: { fileName: 'f', domainType: 'd', modelId: 'm', isVerified: false, jsonContent: '{}' },
  },
  { wrapper: 'searchDb', call: () => api.searchDb('k', 50), command: 'search_documents_db', body: { keyword: 'k', limit: 50 } },
  { wrapper: 'getDocument', call: () => api.getDocument(7), command: 'get_document_db', body: { id: 7 } },
  { wrapper: 'deleteDocument', call: () => api.deleteDocument(7), command: 'delete_document_db', body: { id: 7 } },
  { wrapper: 'ledgerList', call: () => api.ledgerList(), command: 'ledger_list', body: {} },
  { wrapper: 'ledgerSave', call: () => api.ledgerSave(obj), command: 'ledger_save', body: { record: obj, sourcePath: null } },
  { wrapper: 'ledgerDelete', call: () => api.ledgerDelete(3), command: 'ledger_delete', body: { id: 3 } },
  { wrapper: 'ledgerExportXlsx', call: () => api.ledgerExportXlsx('/o'), command: 'ledger_export_xlsx', body: { outputPath: '/o' } },
  { wrapper: 'ledgerImportXlsx', call: () => api.ledgerImportXlsx('/i'), command: 'ledger_import_xlsx', body: { filePath: '/i' } },
  {
    wrapper: 'ledgerExportHtml',
    call: () => api.ledgerExportHtml('/o', 't'),
    command: 'ledger_export_html',
    body: { outputPath: '/o', title: 't' },
  },
  { wrapper: 'ledgerPublish', call: () => api.ledgerPublish('/d'), command: 'ledger_publish', body: { dir: '/d' } },
  { wrapper: 'cardsExportVcf', call: () => api.cardsExportVcf('/o'), command: 'cards_export_vcf', body: { outputPath: '/o' } },
  { wrapper: 'einvoiceImport', call: () => api.einvoiceImport(['/x']), command: 'einvoice_import', body: { paths: ['/x'] } },
  { wrapper: 'watchStart', call: () => api.watchStart('/w', null), command: 'watch_start', body: { dir: '/w', publishDir: null } },
  { wrapper: 'watchStop', call: () => api.watchStop(), command: 'watch_stop', body: {} },
  { wrapper: 'watchStatus', call: () => api.watchStatus(), command: 'watch_status', body: {} },
  { wrapper: 'phoneStart', call: () => api.phoneStart(), command: 'phone_start', body: {} },
  { wrapper: 'phoneStop', call: () => api.phoneStop(), command: 'phone_stop', body: {} },
  { wrapper: 'maskScan', call: () => api.maskScan('/p', obj), command: 'mask_scan', body: { path: '/p', options: obj } },
  { wrapper: 'maskSave', call: () => api.maskSave(obj), command: 'mask_save', body: { doc: obj, out: null } },
  { wrapper: 'maskDocScan', call: () => api.maskDocScan('/p', obj), command: 'mask_doc_scan', body: { path: '/p', options: obj } },
  {
    wrapper: 'maskDocSave',
    call: () => api.maskDocSave('/p', [obj]),
    command: 'mask_doc_save',
    body: { path: '/p', spans: [obj], out: null },
  },
  {
    wrapper: 'piiScanFolder',
    call: () => api.piiScanFolder('/r', obj, true, null),
    command: 'pii_scan_folder',
    body: { root: '/r', options: obj, aiReady: true, pseudonym: null, out: null },
  },
  { wrapper: 'readyDefaultOut', call: () => api.readyDefaultOut(), command: 'ready_default_out', body: {} },
  { wrapper: 'readyList', call: () => api.readyList(['/a']), command: 'ready_list', body: { paths: ['/a'] } },
  { wrapper: 'readyPreview', call: () => api.readyPreview('/a', obj), command: 'ready_preview', body: { path: '/a', options: obj } },
  {
    wrapper: 'readyRun',
    call: () => api.readyRun('ready-1', ['/a'], obj),
    command: 'ready_run',
    body: { id: 'ready-1', paths: ['/a'], options: obj, out: null },
  },
  { wrapper: 'readyStop', call: () => api.readyStop('ready-1'), command: 'ready_stop', body: { id: 'ready-1' } },
  { wrapper: 'photoPresets', call: () => api.photoPresets(), command: 'photo_presets', body: {} },
  { wrapper: 'photoDefaultOut', call: () => api.photoDefaultOut(), command: 'photo_default_out', body: {} },
  {
    wrapper: 'photoPreview',
    call: () => api.photoPreview('/a', obj, obj),
    command: 'photo_preview',
    body: { path: '/a', preset: obj, options: obj },
  },
  {
    wrapper: 'photoRun',
    call: () => api.photoRun('photo-1', ['/a'], [obj], obj),
    command: 'photo_run',
    body: { id: 'photo-1', paths: ['/a'], presets: [obj], options: obj, out: null },
  },
  { wrapper: 'photoStop', call: () => api.photoStop('photo-1'), command: 'photo_stop', body: { id: 'photo-1' } },
  { wrapper: 'blurScan', call: () => api.blurScan('/a', obj), command: 'blur_scan', body: { path: '/a', options: obj } },
  { wrapper: 'blurSave', call: () => api.blurSave(obj), command: 'blur_save', body: { photo: obj, out: null } },
  {
    wrapper: 'blurVideoStart',
    call: () => api.blurVideoStart('b', '/v', obj),
    command: 'blur_video_start',
    body: { id: 'b', path: '/v', options: obj },
  },
  { wrapper: 'blurVideoStop', call: () => api.blurVideoStop('b'), command: 'blur_video_stop', body: { id: 'b' } },
  { wrapper: 'cameraStart', call: () => api.cameraStart(), command: 'camera_start', body: {} },
  { wrapper: 'cameraFrame', call: () => api.cameraFrame(new Uint8Array([0xff, 0xd8])), command: 'camera_frame', body: 'raw' },
  { wrapper: 'cameraStop', call: () => api.cameraStop(), command: 'camera_stop', body: {} },
  {
    wrapper: 'resultsSave',
    call: () => api.resultsSave('camera', 'n', 'data:', obj),
    command: 'results_save',
    body: { kind: 'camera', name: 'n', png: 'data:', meta: obj },
  },
  {
    wrapper: 'resultsLogCounts',
    call: () => api.resultsLogCounts('camera', 's', [obj]),
    command: 'results_log_counts',
    body: { kind: 'camera', source: 's', counts: [obj] },
  },
  { wrapper: 'resultsDir', call: () => api.resultsDir('camera'), command: 'results_dir', body: { kind: 'camera' } },
  { wrapper: 'ipcamAddon', call: () => api.ipcamAddon(), command: 'ipcam_addon_status', body: {} },
  { wrapper: 'ipcamInstallAddon', call: () => api.ipcamInstallAddon('/f'), command: 'ipcam_install_addon', body: { source: '/f' } },
  { wrapper: 'ipcamList', call: () => api.ipcamList(), command: 'ipcam_list', body: {} },
  { wrapper: 'ipcamSave', call: () => api.ipcamSave([obj]), command: 'ipcam_save', body: { cameras: [obj] } },
  { wrapper: 'ipcamStart', call: () => api.ipcamStart('c', 'rtsp://x'), command: 'ipcam_start', body: { id: 'c', url: 'rtsp://x', fps: null } },
  { wrapper: 'ipcamStop', call: () => api.ipcamStop('c'), command: 'ipcam_stop', body: { id: 'c' } },
  { wrapper: 'ipcamStopAll', call: () => api.ipcamStopAll(), command: 'ipcam_stop_all', body: {} },
  { wrapper: 'ipcamRunning', call: () => api.ipcamRunning(), command: 'ipcam_running', body: {} },
  { wrapper: 'countLineGet', call: () => api.countLineGet('c'), command: 'count_line_get', body: { id: 'c' } },
  { wrapper: 'countLineSet', call: () => api.countLineSet('c', null), command: 'count_line_set', body: { id: 'c', line: null } },
  {
    wrapper: 'countDays',
    call: () => api.countDays('c', '2024-01-01', '2024-01-02'),
    command: 'count_days',
    body: { id: 'c', from: '2024-01-01', to: '2024-01-02' },
  },
  {
    wrapper: 'countExport',
    call: () => api.countExport([['c', '입구']], 'a', 'b', '/o'),
    command: 'count_export',
    body: { cams: [['c', '입구']], from: 'a', to: 'b', out: '/o' },
  },
];

describe('api wrappers', () => {
  it('send each command with exactly its keys, leaving out nothing (omitted optionals as null)', async () => {
    for (const row of rows) {
      sent = [];
      await row.call().catch(() => undefined);
      expect(sent, row.wrapper).toHaveLength(1);
      const request = sent[0];
      expect(request?.command, row.wrapper).toBe(row.command);
      if (row.body === 'raw') expect(request?.raw, row.wrapper).toBe(true);
      else expect(request?.body, row.wrapper).toStrictEqual(row.body);
    }
  });

  it('cover every wrapper of api once', () => {
    const wrappers = Object.keys(api).filter((k) => k !== 'pickMedia').sort();
    expect(rows.map((r) => r.wrapper).sort()).toStrictEqual(wrappers);
  });

  it("match the back end's command table: same names, same argument keys", () => {
    const table: Record<string, string[] | null> = commandTable;
    const fromWrappers: Record<string, string[] | null> = {};
    for (const row of rows) fromWrappers[row.command] = row.body === 'raw' ? null : Object.keys(row.body).sort();
    const fromTable: Record<string, string[] | null> = {};
    for (const [command, keys] of Object.entries(table)) fromTable[command] = keys === null ? null : [...keys].sort();
    expect(fromWrappers).toStrictEqual(fromTable);
  });
});
