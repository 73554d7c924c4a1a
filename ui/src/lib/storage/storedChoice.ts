import { useEffect, useState } from 'react';
import { isJsonValue } from '../api/decode';
import { isJsonObject, type JsonObject, type JsonValue } from '../ipc/json';
import { readJson, readText, removeKey, writeJson, writeText } from './localStore';

// The user's stored choices. Every key begins with "velmora"; records are JSON text.

export const KEYS = {
  theme: 'velmora-theme',
  publishDir: 'velmora.publishDir',
  detectFine: 'velmora.detectFine',
  maskOptions: 'velmora.mask.options',
  tableOptions: 'velmora.table.options',
  blurOptions: 'velmora.blur.options',
  photoOptions: 'velmora.photo.options',
  photoPresets: 'velmora.photo.presets',
  photoCustom: 'velmora.photo.custom',
  photoOut: 'velmora.photo.out',
  readyOptions: 'velmora.ready.options',
  readyOut: 'velmora.ready.out',
} as const;

export interface Choice<T> {
  key: string;
  read(): T;
  write(value: T): void;
}

function jsonChoice<T>(key: string, parse: (stored: unknown) => T): Choice<T> {
  return { key, read: () => parse(readJson(key)), write: (value) => writeJson(key, value) };
}

// Plain-text choices.

export function readPublishDir(): string | null {
  const value = readText(KEYS.publishDir);
  return value === null || value === '' ? null : value;
}

export function writePublishDir(dir: string | null): void {
  if (dir) writeText(KEYS.publishDir, dir);
  else removeKey(KEYS.publishDir);
}

export function readDetectFine(): boolean {
  return readText(KEYS.detectFine) === '1';
}

export function writeDetectFine(on: boolean): void {
  writeText(KEYS.detectFine, on ? '1' : '0');
}

// Records taken whole when their key field has the right type, else replaced by the default.

export const MASK_KINDS = ['rrn', 'phone', 'email', 'card', 'account', 'license', 'passport', 'name', 'address'];

export interface MaskOptions extends JsonObject {
  kinds: string[];
  rrnFull: boolean;
  phoneFull: boolean;
  cardFull: boolean;
}

export const defaultMaskOptions = (): MaskOptions => ({
  kinds: [...MASK_KINDS],
  rrnFull: false,
  phoneFull: false,
  cardFull: false,
});

export const maskOptionsChoice = jsonChoice<MaskOptions>(KEYS.maskOptions, (stored) => {
  if (isJsonObject(stored) && Array.isArray(stored.kinds)) {
    const kinds = stored.kinds.filter((k): k is string => typeof k === 'string');
    return { ...defaultMaskOptions(), ...stored, kinds };
  }
  return defaultMaskOptions();
});

export interface TableOptions extends JsonObject {
  oneSheet: boolean;
  headerOnce: boolean;
}

export const tableOptionsChoice = jsonChoice<TableOptions>(KEYS.tableOptions, (stored) => {
  if (isJsonObject(stored) && typeof stored.oneSheet === 'boolean') {
    return { headerOnce: true, ...stored, oneSheet: stored.oneSheet };
  }
  return { oneSheet: true, headerOnce: true };
});

export interface BlurOptions extends JsonObject {
  faces: boolean;
  plates: boolean;
  people: boolean;
  keepAudio: boolean;
}

export const blurOptionsChoice = jsonChoice<BlurOptions>(KEYS.blurOptions, (stored) => {
  const defaults: BlurOptions = { faces: true, plates: true, people: false, keepAudio: false };
  if (isJsonObject(stored) && typeof stored.faces === 'boolean') {
    return { ...defaults, ...stored, faces: stored.faces };
  }
  return defaults;
});

// Records laid field by field over their defaults, so fields missing from an older record take
// the default.

export interface PhotoOptions extends JsonObject {
  format: string;
  quality: number;
  fill: string;
  smart: boolean;
  noCrop: boolean;
  autoFit: boolean;
  watermark: JsonValue;
  cutout: boolean;
  cutoutBg: string;
}

export const defaultPhotoOptions = (): PhotoOptions => ({
  format: 'jpg',
  quality: 88,
  fill: 'white',
  smart: true,
  noCrop: false,
  autoFit: true,
  watermark: null,
  cutout: false,
  cutoutBg: 'white',
});

function layOver<T extends JsonObject>(defaults: T, stored: unknown): T {
  if (!isJsonObject(stored) || !isJsonValue(stored)) return defaults;
  return { ...defaults, ...stored };
}

export const photoOptionsChoice = jsonChoice<PhotoOptions>(KEYS.photoOptions, (stored) =>
  layOver(defaultPhotoOptions(), stored),
);

export interface ReadyOptions extends JsonObject {
  mask: boolean;
  pseudonym: boolean;
  chunkTokens: number;
}

export const readyOptionsChoice = jsonChoice<ReadyOptions>(KEYS.readyOptions, (stored) =>
  layOver<ReadyOptions>({ mask: true, pseudonym: false, chunkTokens: 1000 }, stored),
);

function textList(stored: unknown): string[] | null {
  return Array.isArray(stored) && stored.every((v) => typeof v === 'string') ? stored : null;
}

export const photoPresetsChoice = jsonChoice<string[]>(
  KEYS.photoPresets,
  (stored) => textList(stored) ?? ['smartstore_main', 'smartstore_detail'],
);

export const photoCustomChoice = jsonChoice<JsonObject[]>(KEYS.photoCustom, (stored) =>
  Array.isArray(stored) ? stored.filter((p): p is JsonObject => isJsonObject(p) && isJsonValue(p)) : [],
);

// Output folders: a folder path, or null for the back end's default folder.
const folderOrNull = (stored: unknown): string | null => (typeof stored === 'string' ? stored : null);
export const photoOutChoice = jsonChoice<string | null>(KEYS.photoOut, folderOrNull);
export const readyOutChoice = jsonChoice<string | null>(KEYS.readyOut, folderOrNull);

// Holds a stored choice in a component: read once when created, written back at once (so a merged
// or defaulted record is stored) and after every change.
export function useStoredChoice<T>(choice: Choice<T>): [T, (value: T) => void] {
  const [value, setValue] = useState<T>(() => choice.read());
  useEffect(() => {
    choice.write(value);
  }, [choice, value]);
  return [value, setValue];
}
