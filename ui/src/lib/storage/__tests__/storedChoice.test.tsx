import { act, renderHook } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import type { JsonObject } from '../../ipc/json';
import { folderOrNull, jsonChoice, layOver, useStoredChoice } from '../storedChoice';

interface Sample extends JsonObject {
  format: string;
  quality: number;
}

const sample = jsonChoice<Sample>('velmora.sample', (stored) => layOver<Sample>({ format: 'jpg', quality: 88 }, stored));
const folder = jsonChoice('velmora.sample.out', folderOrNull);

describe('stored choices', () => {
  it('lay a stored record over the defaults, and take the defaults for anything else', () => {
    const cases: { raw: string | null; read: Sample }[] = [
      { raw: null, read: { format: 'jpg', quality: 88 } },
      { raw: '{"quality":70}', read: { format: 'jpg', quality: 70 } },
      { raw: '"garbage"', read: { format: 'jpg', quality: 88 } },
      { raw: 'not json', read: { format: 'jpg', quality: 88 } },
      { raw: 'null', read: { format: 'jpg', quality: 88 } },
    ];
    for (const c of cases) {
      if (c.raw === null) localStorage.removeItem(sample.key);
      else localStorage.setItem(sample.key, c.raw);
      expect(sample.read(), String(c.raw)).toStrictEqual(c.read);
    }
  });

  it('store values as JSON text, a default folder as null', () => {
    folder.write(null);
    expect(localStorage.getItem(folder.key)).toBe('null');
    expect(folder.read()).toBeNull();
    folder.write('/home/u/out');
    expect(localStorage.getItem(folder.key)).toBe('"/home/u/out"');
    expect(folder.read()).toBe('/home/u/out');
  });

  it('keep working when local storage throws', () => {
    const original = Storage.prototype.getItem;
    Storage.prototype.getItem = () => {
      throw new Error('denied');
    };
    try {
      expect(sample.read()).toStrictEqual({ format: 'jpg', quality: 88 });
    } finally {
      Storage.prototype.getItem = original;
    }
  });
});

describe('useStoredChoice', () => {
  it('stores the merged record back at once and after every change', () => {
    localStorage.setItem(sample.key, '{"quality":70}');
    const { result } = renderHook(() => useStoredChoice(sample));
    expect(result.current[0].quality).toBe(70);
    expect(JSON.parse(localStorage.getItem(sample.key) ?? 'null')).toStrictEqual({ format: 'jpg', quality: 70 });
    act(() => result.current[1]({ ...result.current[0], format: 'png' }));
    expect(JSON.parse(localStorage.getItem(sample.key) ?? 'null')).toStrictEqual({ format: 'png', quality: 70 });
  });
});
