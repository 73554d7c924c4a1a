import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';
import { activeEdition, editionHasPage, editionTable, hasPage, pickEdition } from '../edition';

describe('edition table', () => {
  it('holds all eleven editions keyed by id', () => {
    expect(Object.keys(editionTable).sort()).toStrictEqual(
      ['blur', 'camera', 'cctv', 'count', 'doc', 'full', 'mask', 'photo', 'ready', 'table', 'vision'],
    );
    for (const [id, row] of Object.entries(editionTable)) {
      expect(row.id).toBe(id);
      expect(row.pages).toContain('settings');
    }
  });

  it.each(Object.keys(editionTable))('has a logo the browser can read for %s', (id) => {
    const text = readFileSync(join(process.cwd(), 'public', 'brand', `${id}.svg`), 'utf8');
    const svg = new DOMParser().parseFromString(text, 'image/svg+xml');
    expect(svg.getElementsByTagName('parsererror')).toHaveLength(0);
    expect(svg.documentElement.tagName).toBe('svg');
  });

  it('builds the photo edition by default', () => {
    expect(activeEdition.id).toBe('photo');
    expect(activeEdition.pages).toStrictEqual(['photo', 'settings']);
    expect(activeEdition.categories).toStrictEqual(['object_detection']);
    expect(activeEdition.defaultModel).toBe('yolox_s');
    expect(activeEdition.noModel).toBeFalsy();
    expect(['photo', 'settings', 'workspace', 'models', ''].filter(hasPage)).toStrictEqual(['photo', 'settings']);
  });

  it('falls back to full for an id that is no edition', () => {
    for (const id of ['nope', '', 'Photo', undefined]) {
      const row = pickEdition(editionTable, id);
      expect(row.id).toBe('full');
      expect(row.pages[0]).toBe('workspace');
      expect(row.categories).toHaveLength(5);
      expect(row.defaultModel).toBe('ocr_korean');
    }
  });

  it('marks the ready edition as working without a model', () => {
    const ready = pickEdition(editionTable, 'ready');
    expect(ready.noModel).toBe(true);
    expect(ready.categories).toStrictEqual([]);
    expect(ready.defaultModel).toBe('');
    expect(ready.installer?.identifier).toBe('com.corlane.velmora.ready');
  });

  it('has no page that no row lists', () => {
    for (const row of Object.values(editionTable)) expect(editionHasPage(row, '')).toBe(false);
  });
});
