import { describe, expect, it } from 'vitest';
import { doneToast, keptSelection, mergeInputs, previewSummary, runOut, spanGrid } from '../readyRules';

describe('ready rules', () => {
  it('adds each input once', () => {
    expect(mergeInputs(['/a', '/d'], ['/d', '/b', '/b'])).toStrictEqual(['/a', '/d', '/b']);
  });

  it.each([
    ['/chosen', '/default', '/chosen'],
    [null, '/default', '/default'],
    [null, '', null],
  ])('writes to %j with the default %j: %j', (chosen, fallback, out) => {
    expect(runOut(chosen, fallback)).toBe(out);
  });

  it('keeps a listed selection and otherwise takes the first item', () => {
    const listed: [string, string][] = [['/a', 'a'], ['/b', 'b']];
    expect(keptSelection('/b', listed)).toBe('/b');
    expect(keptSelection('/gone', listed)).toBe('/a');
    expect(keptSelection('/a', [])).toBeNull();
  });

  it('draws each cell once at its place, spans covering their positions', () => {
    const grid = spanGrid({
      rows: 3,
      cols: 3,
      caption: null,
      cells: [
        { row: 0, col: 0, rowSpan: 1, colSpan: 2, text: '제목' },
        { row: 0, col: 2, rowSpan: 2, colSpan: 1, text: '비고' },
        { row: 1, col: 0, rowSpan: 1, colSpan: 1, text: 'a' },
        { row: 2, col: 1, rowSpan: 5, colSpan: 5, text: 'big' },
      ],
    });
    expect(grid.map((row) => row.map((c) => `${c.row}${c.col}${c.text}:${c.rowSpan}x${c.colSpan}`))).toStrictEqual([
      ['00제목:1x2', '02비고:2x1'],
      ['10a:1x1', '11:1x1'],
      ['20:1x1', '21big:1x2'],
    ]);
  });

  it('sums up a preview and a finished run', () => {
    const r = { path: '/a.hwpx', rel: 'a.hwpx', format: 'hwpx', status: 'ok', message: '', title: '', docNo: '제2026-1호', docDate: '', department: '총무과', chunks: 3, tables: 1, chars: 12345, pii: 0 };
    expect(previewSummary(r)).toStrictEqual(['a.hwpx', '문서번호 제2026-1호', '총무과', '카드 3', '표 1', '12,345자']);
    const s = { outDir: '/o', files: [], ok: 2, skipped: 0, failed: 1, chunks: 9, tables: 2, pii: 4 };
    expect(doneToast(s)).toStrictEqual({ kind: 'info', title: '문서 2개를 AI 데이터로 만들었어요', desc: 'AI 질문용 카드 9개 · 표 2개 · 개인정보 4곳 가림' });
    expect(doneToast({ ...s, failed: 0, pii: 0 }).kind).toBe('success');
  });
});
