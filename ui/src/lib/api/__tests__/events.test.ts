import { describe, expect, it } from 'vitest';
import contract from '../../../../../tests/fixtures/page_contract.json';
import { DRAG_DROP_EVENT, decodeDragDrop } from '../../events/dragDrop';
import type { JsonValue } from '../../ipc/json';
import type { RecordDecoder } from '../decode';
import { PHOTO_PROGRESS_EVENT, decodePhotoProgress } from '../photo';

// The payload decoders of the events the page reads, by the names the page subscribes to, held
// against the page contract: each reads exactly the contract's keys and takes a payload of them.

const decoders: Record<string, { decode: RecordDecoder<unknown>; values: Record<string, JsonValue> }> = {
  [PHOTO_PROGRESS_EVENT]: {
    decode: decodePhotoProgress,
    values: { id: 'photo-1', state: 'running', done: 1, total: 3, file: 'a.jpg', summary: null },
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
