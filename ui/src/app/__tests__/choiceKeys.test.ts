import { describe, expect, it } from 'vitest';
import { APP_KEYS } from '../../lib/storage/appChoices';

// Every page's stored choices, found by file so a new page's are checked without listing them.
const pageChoices = import.meta.glob<Record<string, unknown>>('../../pages/*/choices.ts', { eager: true });

function choiceKeys(exports: Record<string, unknown>): string[] {
  return Object.values(exports).flatMap((v) =>
    typeof v === 'object' && v !== null && 'key' in v && 'read' in v && 'write' in v && typeof v.key === 'string'
      ? [v.key]
      : [],
  );
}

describe('stored choice keys', () => {
  it('are unique across the pages and the frame, and all begin with "velmora"', () => {
    const owners = Object.entries(pageChoices).flatMap(([path, exports]) => choiceKeys(exports).map((key) => ({ key, path })));
    expect(new Set(owners.map((o) => o.path.split('/')[3]))).toStrictEqual(new Set(['blur', 'mask', 'photo', 'ready', 'table']));
    const keys = [...owners.map((o) => o.key), ...Object.values(APP_KEYS)];
    const repeated = keys.filter((k, i) => keys.indexOf(k) !== i);
    expect(repeated).toStrictEqual([]);
    expect(keys.filter((k) => !k.startsWith('velmora'))).toStrictEqual([]);
  });
});
