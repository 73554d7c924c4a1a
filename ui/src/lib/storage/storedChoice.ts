import { useEffect, useState } from 'react';
import { isJsonValue } from '../api/decode';
import { isJsonObject, type JsonObject } from '../ipc/json';
import { readJson, writeJson } from './localStore';

// The machinery of stored choices. Each page keeps its own in pages/<page>/choices.ts; the frame's
// and the store's are in appChoices.ts. Every key begins with "velmora"; records are JSON text.

export interface Choice<T> {
  key: string;
  read(): T;
  write(value: T): void;
}

// A choice stored as JSON, read through `parse` (which gets undefined when nothing usable is stored).
export function jsonChoice<T>(key: string, parse: (stored: unknown) => T): Choice<T> {
  return { key, read: () => parse(readJson(key)), write: (value) => writeJson(key, value) };
}

// Records laid field by field over their defaults, so fields missing from an older record take
// the default.
export function layOver<T extends JsonObject>(defaults: T, stored: unknown): T {
  if (!isJsonObject(stored) || !isJsonValue(stored)) return defaults;
  return { ...defaults, ...stored };
}

export function textList(stored: unknown): string[] | null {
  return Array.isArray(stored) && stored.every((v) => typeof v === 'string') ? stored : null;
}

// Output folders: a folder path, or null for the back end's default folder.
export const folderOrNull = (stored: unknown): string | null => (typeof stored === 'string' ? stored : null);

// Holds a stored choice in a component: read once when created, written back at once (so a merged
// or defaulted record is stored) and after every change.
export function useStoredChoice<T>(choice: Choice<T>): [T, (value: T) => void] {
  const [value, setValue] = useState<T>(() => choice.read());
  useEffect(() => {
    choice.write(value);
  }, [choice, value]);
  return [value, setValue];
}
