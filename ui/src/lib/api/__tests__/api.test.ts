import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import contract from '../../../../../tests/fixtures/page_contract.json';
import { isJsonObject, type JsonObject } from '../../ipc/json';
import { samplePreset } from '../../../test/photo';
import { batchCancel, batchDiscard, batchPending, batchPlan, batchResume, batchStart } from '../batch';
import { blurModels, blurSave, blurScan, blurVideoStart, blurVideoStop, type BlurOptions } from '../blur';
import { cameraFrame, cameraStart, cameraStop } from '../camera';
import { countDays, countExport, countLineGet, countLineSet } from '../counter';
import { isJsonValue } from '../decode';
import { exportCsv, exportJsonl, processBatch, processDocument } from '../documents';
import { deleteDocumentDb, getDocumentDb, initDb, saveResultToDb, searchDocumentsDb } from '../history';
import {
  ipcamAddonStatus,
  ipcamInstallAddon,
  ipcamList,
  ipcamRunning,
  ipcamSave,
  ipcamStart,
  ipcamStop,
  ipcamStopAll,
} from '../ipcam';
import {
  cardsExportVcf,
  einvoiceImport,
  ledgerDamagedCount,
  ledgerDelete,
  ledgerExportHtml,
  ledgerExportXlsx,
  ledgerImportXlsx,
  ledgerList,
  ledgerPublish,
  ledgerSave,
  phoneStart,
  phoneStop,
  watchStart,
  watchStatus,
  watchStop,
} from '../ledger';
import { maskDocSave, maskDocScan, maskSave, maskScan, piiScanFolder, type MaskOptions } from '../mask';
import {
  analyzeModel,
  autoPrepare,
  listModels,
  loadModel,
  refreshModels,
  registerUserModelCmd,
  runBenchmark,
  unloadModel,
} from '../models';
import { pdfOpen, pdfRenderPage, pdfSetPassword, pdfToImages } from '../pdf';
import {
  photoDefaultOut,
  photoPresets,
  photoPreview,
  photoRun,
  photoStop,
  type PhotoOptions,
} from '../photo';
import { readyDefaultOut, readyList, readyPreview, readyRun, readyStop, type ReadyOptions } from '../ready';
import { resultsDir, resultsLogCounts, resultsSave } from '../results';
import {
  getSystemInfo,
  logDir,
  openPath,
  openUrl,
  ourBizNo,
  readImageAsDataUrl,
  setCpuOnly,
  setDetectFine,
  setOurBizNo,
  setStorageDir,
  storageInfo,
} from '../system';
import { tableSave, tableScan, tableStop } from '../table';

// Every wrapper is held against the page contract the back end's command table is also checked
// against: the same commands, each body with the contract's keys in its order, each value of the
// kind the back end reads.

interface Sent {
  command: string;
  body: unknown;
  raw: boolean;
}

let sent: Sent[] = [];

beforeEach(() => {
  sent = [];
  vi.stubGlobal(
    'fetch',
    vi.fn(async (url: string, init: RequestInit) => {
      const command = decodeURIComponent(url.replace(/^\/ipc\//, ''));
      const raw = init.body instanceof Blob;
      sent.push({ command, body: raw ? null : JSON.parse(String(init.body)), raw });
      return new Response('null', { status: 200 });
    }),
  );
});

afterEach(() => {
  vi.unstubAllGlobals();
});

const commands: Record<string, string[][] | string> = contract.commands;

// The command modules; the others here are the host's own (dialogs, events) and the helpers.
const HOST_MODULES = ['call', 'decode', 'dialogs', 'pickers', 'shell'];
const modules = import.meta.glob<Record<string, unknown>>('../*.ts', { eager: true });

// Wrappers by name: every exported function of a command module that is not a decoder.
const wrappers = new Map<unknown, string>();
for (const [path, exports] of Object.entries(modules)) {
  const name = path.replace(/^\.\.\/|\.ts$/g, '');
  if (HOST_MODULES.includes(name)) continue;
  for (const [exported, value] of Object.entries(exports)) {
    if (typeof value === 'function' && !exported.startsWith('decode')) wrappers.set(value, exported);
  }
}

const camelCase = (command: string) => command.replace(/_([a-z0-9])/g, (_, c: string) => c.toUpperCase());

const isText = (v: unknown) => typeof v === 'string';
const isFlag = (v: unknown) => typeof v === 'boolean';
const isCount = (v: unknown) => typeof v === 'number' && Number.isSafeInteger(v) && v >= 0;
const orNull = (check: (v: unknown) => boolean) => (v: unknown) => v === null || check(v);
const listOf = (check: (v: unknown) => boolean) => (v: unknown) => Array.isArray(v) && v.every(check);

// What the back end accepts for each argument kind.
const kinds: Record<string, (v: unknown) => boolean> = {
  text: isText,
  text_or_null: orNull(isText),
  id: (v) => typeof v === 'number' && Number.isSafeInteger(v),
  count: isCount,
  count_or_null: orNull(isCount),
  small_count_or_null: orNull((v) => isCount(v) && Number(v) <= 0xffff_ffff),
  flag: isFlag,
  flag_or_null: orNull(isFlag),
  text_list: listOf(isText),
  record: isJsonObject,
  record_list: listOf(isJsonObject),
  record_or_null: orNull(isJsonObject),
  options: orNull(isJsonObject),
  text_pairs: listOf((v) => Array.isArray(v) && v.length === 2 && v.every(isText)),
  any_json: isJsonValue,
};

type Wrapper = (...args: never[]) => Promise<unknown>;

interface Row {
  wrapper: Wrapper;
  call: () => Promise<unknown>;
  body: JsonObject | 'raw';
}

// A wrapper called as a page calls it, and the body it must send.
function row<F extends Wrapper>(wrapper: F, args: Parameters<F>, body: JsonObject | 'raw'): Row {
  return { wrapper, call: () => wrapper(...args), body };
}

const obj: JsonObject = { a: 1 };
const line = { x1: 0.1, y1: 0.5, x2: 0.9, y2: 0.5, flip: false };
const camera = { id: 'cam-1', name: '입구', url: 'rtsp://x' };
const photo = { path: '/p/a.jpg', name: 'a.jpg', width: 4, height: 3, spots: [] };
const preset = samplePreset();
const photoOptions: PhotoOptions = {
  format: 'png',
  quality: 70,
  fill: 'transparent',
  smart: false,
  noCrop: true,
  autoFit: false,
  watermark: null,
  cutout: true,
  cutoutBg: 'transparent',
};
const maskOptions: MaskOptions = { kinds: ['rrn'], rrnFull: false, phoneFull: true, cardFull: false };
const maskDoc = { path: '/p/a.png', name: 'a.png', isPdf: false, pages: [] };
const span = { para: 0, a: 1, b: 3 };
const readyOptions: ReadyOptions = { mask: true, pseudonym: false, chunkTokens: 1000 };
const blurOptions: BlurOptions = { faces: true, plates: true, people: false, keepAudio: false };

const rows: Row[] = [
  row(getSystemInfo, [], {}),
  row(logDir, [], {}),
  row(storageInfo, [], {}),
  row(setStorageDir, [null], { path: null }),
  row(setStorageDir, ['/d'], { path: '/d' }),
  row(openPath, ['/a'], { path: '/a' }),
  row(openUrl, ['u'], { url: 'u' }),
  row(readImageAsDataUrl, ['/p'], { filePath: '/p' }),
  row(setCpuOnly, [true], { cpuOnly: true }),
  row(setDetectFine, [false], { on: false }),
  row(ourBizNo, [], {}),
  row(setOurBizNo, ['1'], { bizNo: '1' }),
  row(listModels, [], {}),
  row(refreshModels, [], {}),
  row(loadModel, ['m'], { modelId: 'm' }),
  row(unloadModel, [], {}),
  row(analyzeModel, ['/m'], { modelPath: '/m' }),
  row(
    registerUserModelCmd,
    [{ channels: 3, height: null, width: 224, modelId: null, category: 'classification', modelPath: '/m' }],
    { modelPath: '/m', category: 'classification', modelId: null, width: 224, height: null, channels: 3 },
  ),
  row(runBenchmark, [5], { runs: 5 }),
  row(runBenchmark, [], { runs: null }),
  row(autoPrepare, [], {}),
  row(pdfToImages, ['/d'], { filePath: '/d' }),
  row(pdfOpen, ['/d'], { filePath: '/d' }),
  row(pdfRenderPage, ['/t', 2], { docDir: '/t', index: 2 }),
  row(pdfSetPassword, ['/d', 'pw'], { filePath: '/d', password: 'pw' }),
  row(tableScan, ['/i'], { path: '/i' }),
  row(tableStop, ['/i'], { path: '/i' }),
  row(tableSave, [[{ name: 's', rows: [['a']] }], '/o.xlsx', true, false], {
    sheets: [{ name: 's', rows: [['a']] }],
    out: '/o.xlsx',
    oneSheet: true,
    headerOnce: false,
  }),
  row(processDocument, ['/f'], { filePath: '/f' }),
  row(processBatch, [['/f']], { filePaths: ['/f'] }),
  row(exportJsonl, [[obj], '/o'], { results: [obj], outputPath: '/o' }),
  row(exportCsv, [[obj], '/o'], { results: [obj], outputPath: '/o' }),
  row(batchPlan, [['/f']], { paths: ['/f'] }),
  row(batchStart, ['j', [obj], true], { jobId: 'j', items: [obj], saveDb: true }),
  row(batchResume, ['j'], { jobId: 'j' }),
  row(batchCancel, ['j'], { jobId: 'j' }),
  row(batchPending, [], {}),
  row(batchDiscard, ['j'], { jobId: 'j' }),
  row(initDb, ['/db'], { dbPath: '/db' }),
  row(
    saveResultToDb,
    [{ jsonContent: '{}', isVerified: false, modelId: 'm', domainType: 'd', fileName: 'f' }],
    { fileName: 'f', domainType: 'd', modelId: 'm', isVerified: false, jsonContent: '{}' },
  ),
  row(searchDocumentsDb, ['k', 50], { keyword: 'k', limit: 50 }),
  row(searchDocumentsDb, ['k'], { keyword: 'k', limit: null }),
  row(getDocumentDb, [7], { id: 7 }),
  row(deleteDocumentDb, [7], { id: 7 }),
  row(ledgerList, [], {}),
  row(ledgerDamagedCount, [], {}),
  row(ledgerSave, [obj], { record: obj, sourcePath: null }),
  row(ledgerSave, [obj, '/s.jpg'], { record: obj, sourcePath: '/s.jpg' }),
  row(ledgerDelete, [3], { id: 3 }),
  row(ledgerExportXlsx, ['/o'], { outputPath: '/o' }),
  row(ledgerImportXlsx, ['/i'], { filePath: '/i' }),
  row(ledgerExportHtml, ['/o', 't'], { outputPath: '/o', title: 't' }),
  row(ledgerPublish, ['/d'], { dir: '/d' }),
  row(cardsExportVcf, ['/o'], { outputPath: '/o' }),
  row(einvoiceImport, [['/x']], { paths: ['/x'] }),
  row(watchStart, ['/w'], { dir: '/w', publishDir: null }),
  row(watchStop, [], {}),
  row(watchStatus, [], {}),
  row(phoneStart, [], {}),
  row(phoneStop, [], {}),
  row(maskScan, ['/p', { ...maskOptions, rotate: 90 }], { path: '/p', options: { ...maskOptions, rotate: 90 } }),
  row(maskSave, [maskDoc], { doc: maskDoc, out: null }),
  row(maskDocScan, ['/p', maskOptions], { path: '/p', options: maskOptions }),
  row(maskDocSave, ['/p', [span]], { path: '/p', spans: [span], out: null }),
  row(piiScanFolder, ['/r', maskOptions, true, null], {
    root: '/r',
    out: null,
    options: maskOptions,
    aiReady: true,
    pseudonym: null,
  }),
  row(piiScanFolder, ['/r', maskOptions, false, true, '/o'], {
    root: '/r',
    out: '/o',
    options: maskOptions,
    aiReady: false,
    pseudonym: true,
  }),
  row(readyDefaultOut, [], {}),
  row(readyList, [['/a']], { paths: ['/a'] }),
  row(readyPreview, ['/a', readyOptions], { path: '/a', options: readyOptions }),
  row(readyRun, ['ready-1', ['/a'], readyOptions], { id: 'ready-1', paths: ['/a'], options: readyOptions, out: null }),
  row(readyStop, ['ready-1'], { id: 'ready-1' }),
  row(photoPresets, [], {}),
  row(photoDefaultOut, [], {}),
  row(photoPreview, ['/a', preset, photoOptions], { path: '/a', preset, options: photoOptions }),
  row(photoRun, ['photo-1', ['/a'], [preset], photoOptions], {
    id: 'photo-1',
    paths: ['/a'],
    presets: [preset],
    options: photoOptions,
    out: null,
  }),
  row(photoStop, ['photo-1'], { id: 'photo-1' }),
  row(blurModels, [], {}),
  row(blurScan, ['/a', blurOptions], { path: '/a', options: blurOptions }),
  row(blurSave, [photo], { photo, out: null }),
  row(blurVideoStart, ['b', '/v', blurOptions], { id: 'b', path: '/v', options: blurOptions }),
  row(blurVideoStop, ['b'], { id: 'b' }),
  row(cameraStart, [], {}),
  row(cameraFrame, [new Uint8Array([0xff, 0xd8])], 'raw'),
  row(cameraStop, [], {}),
  row(resultsSave, ['camera', 'n', 'data:', obj], { kind: 'camera', name: 'n', png: 'data:', meta: obj }),
  row(resultsLogCounts, ['camera', 's', [obj]], { kind: 'camera', source: 's', counts: [obj] }),
  row(resultsDir, ['camera'], { kind: 'camera' }),
  row(ipcamAddonStatus, [], {}),
  row(ipcamInstallAddon, ['/f'], { source: '/f' }),
  row(ipcamList, [], {}),
  row(ipcamSave, [[camera]], { cameras: [camera] }),
  row(ipcamStart, ['c', 'rtsp://x'], { id: 'c', url: 'rtsp://x', fps: null }),
  row(ipcamStart, ['c', 'rtsp://x', 5], { id: 'c', url: 'rtsp://x', fps: 5 }),
  row(ipcamStop, ['c'], { id: 'c' }),
  row(ipcamStopAll, [], {}),
  row(ipcamRunning, [], {}),
  row(countLineGet, ['c'], { id: 'c' }),
  row(countLineSet, ['c', null], { id: 'c', line: null }),
  row(countLineSet, ['c', line], { id: 'c', line }),
  row(countDays, ['c', '2024-01-01', '2024-01-02'], { id: 'c', from: '2024-01-01', to: '2024-01-02' }),
  row(countExport, [[['c', '입구']], 'a', 'b', '/o'], { cams: [['c', '입구']], from: 'a', to: 'b', out: '/o' }),
];

describe('api wrappers', () => {
  it('are one per command of the contract, each named after its command', () => {
    expect([...wrappers.values()].sort()).toStrictEqual(Object.keys(commands).map(camelCase).sort());
  });

  it('send their command with the contract keys in order and values of the declared kinds', async () => {
    const commandOf = new Map(Object.keys(commands).map((c) => [camelCase(c), c]));
    for (const r of rows) {
      const name = wrappers.get(r.wrapper) ?? 'not a wrapper';
      const command = commandOf.get(name) ?? 'no such command';
      const args = commands[command];
      sent = [];
      await r.call().catch(() => undefined);
      expect(sent, name).toHaveLength(1);
      const request = sent[0];
      expect(request?.command, name).toBe(command);
      if (args === 'raw_bytes' || r.body === 'raw') {
        expect([args, r.body, request?.raw], name).toStrictEqual(['raw_bytes', 'raw', true]);
        continue;
      }
      expect(Array.isArray(args), name).toBe(true);
      const body = request?.body;
      expect(body, name).toStrictEqual(r.body);
      if (!isJsonObject(body) || !Array.isArray(args)) continue;
      expect(Object.keys(body), name).toStrictEqual(args.map(([key]) => key));
      for (const [key = '', kind = ''] of args) {
        const fits = kinds[kind];
        expect(fits, `${name}: kind ${kind}`).toBeDefined();
        expect(fits?.(body[key]), `${name}.${key} as ${kind}`).toBe(true);
      }
    }
    expect(new Set(rows.map((r) => wrappers.get(r.wrapper)))).toStrictEqual(new Set(wrappers.values()));
  });

  it('are the only place that names a command', () => {
    const sources = import.meta.glob<string>(['../../../**/*.{ts,tsx}', '!**/__tests__/**', '!../*.ts'], {
      query: '?raw',
      import: 'default',
      eager: true,
    });
    expect(Object.keys(sources).length).toBeGreaterThan(20);
    for (const [path, source] of Object.entries(sources)) {
      const named = Object.keys(commands).filter((c) => [`'${c}'`, `"${c}"`, `\`${c}\``].some((q) => source.includes(q)));
      expect(named, path).toStrictEqual([]);
    }
  });
});
