import { describe, expect, it } from 'vitest';
import contract from '../../../../../tests/fixtures/page_contract.json';
import { DRAG_DROP_EVENT, decodeDragDrop } from '../../events/dragDrop';
import type { JsonValue } from '../../ipc/json';
import { BATCH_ITEM_EVENT, BATCH_PROGRESS_EVENT, decodeBatchItem, decodeBatchProgress } from '../batch';
import { BLUR_PROGRESS_EVENT, decodeBlurProgress } from '../blur';
import type { RecordDecoder } from '../decode';
import { IPCAM_FRAME_EVENT, IPCAM_STATUS_EVENT, decodeIpcamFrame, decodeIpcamStatus } from '../ipcam';
import { PHONE_ITEM_EVENT, WATCH_UPDATE_EVENT, decodePhoneReply, decodeWatchStatus } from '../ledger';
import { PII_SCAN_PROGRESS_EVENT, decodePiiScanProgress } from '../mask';
import { PHOTO_PROGRESS_EVENT, decodePhotoProgress } from '../photo';
import { READY_PROGRESS_EVENT, decodeReadyProgress } from '../ready';
import { TABLE_PROGRESS_EVENT, decodeTableProgress } from '../table';

// The payload decoders of the events the page reads, by the names the page subscribes to, held
// against the page contract: each reads exactly the contract's keys and takes a payload of them.

const decoders: Record<string, { decode: RecordDecoder<unknown>; values: Record<string, JsonValue> }> = {
  [BATCH_ITEM_EVENT]: {
    decode: decodeBatchItem,
    values: { job_id: 'job-1', index: 3, result: { result_type: 'error', file_name: '보고서.pdf · 2쪽' } },
  },
  [BATCH_PROGRESS_EVENT]: {
    decode: decodeBatchProgress,
    values: { job_id: 'job-1', state: 'completed', done: 20, total: 20, failed: 1, message: null },
  },
  [BLUR_PROGRESS_EVENT]: {
    decode: decodeBlurProgress,
    values: { id: 'v1', state: 'done', done: 0, total: 0, out: '/o/a_모자이크.mp4', error: null },
  },
  [PII_SCAN_PROGRESS_EVENT]: { decode: decodePiiScanProgress, values: { done: 3, name: '계약서.hwp', total: 10 } },
  [READY_PROGRESS_EVENT]: {
    decode: decodeReadyProgress,
    values: { id: 'ready-1', state: 'error', done: 1, total: 2, file: '', summary: null, error: '쓰지 못했어요' },
  },
  [PHOTO_PROGRESS_EVENT]: {
    decode: decodePhotoProgress,
    values: { id: 'photo-1', state: 'running', done: 1, total: 3, file: 'a.jpg', summary: null },
  },
  [TABLE_PROGRESS_EVENT]: { decode: decodeTableProgress, values: { path: '/a/장부.pdf', done: 3, total: 120 } },
  [IPCAM_FRAME_EVENT]: {
    decode: decodeIpcamFrame,
    values: {
      id: 'cam-1',
      image: '/9j/',
      width: 960,
      height: 540,
      ms: 12,
      fps: 7.5,
      detections: [{ x1: 0.1, y1: 0.2, x2: 0.3, y2: 0.9, class_id: 0, label: 'person', confidence: 0.8 }],
      predictions: null,
      count: {
        date: '2026-12-16',
        inn: 1,
        out: 2,
        visible: 1,
        hourlyIn: new Array<number>(24).fill(0),
        line: { x1: 0, y1: 0.5, x2: 1, y2: 0.5, flip: false },
      },
    },
  },
  [IPCAM_STATUS_EVENT]: { decode: decodeIpcamStatus, values: { id: 'cam-1', state: 'reconnecting', message: null } },
  [WATCH_UPDATE_EVENT]: {
    decode: decodeWatchStatus,
    values: {
      running: true,
      dir: '/scan',
      publish_dir: null,
      processed: 2,
      failed: 1,
      blocked: '',
      recent: ['12:00:01 a.jpg → 1건'],
    },
  },
  [PHONE_ITEM_EVENT]: {
    decode: decodePhoneReply,
    values: {
      ok: true,
      count: 1,
      vendor: '가나상사',
      total: 12000,
      doc_date: '2026-12-16',
      need_check: false,
      error: '',
      tip: '',
      name: '영수증.jpg',
    },
  },
  [DRAG_DROP_EVENT]: {
    decode: decodeDragDrop,
    values: { type: 'drop', paths: ['/p/a.jpg', '/p/d'], position: { x: 10, y: 20 }, folders: ['/p/d'] },
  },
};

describe('event decoders', () => {
  it('exist for every event of the contract and no other', () => {
    expect(Object.keys(decoders).sort()).toStrictEqual(Object.keys(contract.events).sort());
  });

  it.each(Object.entries(contract.events))('read the keys of %s and take a payload of exactly them', (event, keys) => {
    const entry = decoders[event];
    expect(entry?.decode.keys).toStrictEqual(keys);
    const payload = Object.fromEntries(keys.map((k) => [k, entry?.values[k]]));
    expect(Object.values(payload)).not.toContain(undefined);
    expect(() => entry?.decode(payload, event)).not.toThrow();
  });
});
