import { describe, expect, it } from 'vitest';
import type { DocScan } from '../../../lib/api/mask';
import { addManualText, drawnFinding, foundText, nextRotate, paragraphRuns, rotateToast, statusLine, newMaskItem } from '../maskRules';

const scan = (over: Partial<DocScan> = {}): DocScan => ({
  path: '/d/a.hwpx',
  name: 'a.hwpx',
  format: 'hwpx',
  paras: ['홍길동 님, 홍길동홍길동', '', '연락처 홍길동'],
  findings: [{ kind: 'name', label: '이름', preview: '홍**', para: 0, a: 0, b: 3, on: true }],
  images: 0,
  ...over,
});

describe('mask rules', () => {
  it('adds every occurrence of typed text, overlapping ones too, once per range, in paragraph order', () => {
    const first = addManualText(scan(), ' 홍길동 ');
    expect(first.added).toBe(3);
    expect(first.findings.map((f) => [f.para, f.a, f.b, f.kind])).toStrictEqual([
      [0, 0, 3, 'name'],
      [0, 7, 10, 'manual'],
      [0, 10, 13, 'manual'],
      [2, 4, 7, 'manual'],
    ]);
    expect(first.findings[1]?.preview).toBe('●●●');
    expect(addManualText(scan({ findings: first.findings }), '홍길동').added).toBe(0);
    expect(addManualText(scan({ paras: ['아아아'], findings: [] }), '아아').findings.map((f) => f.a)).toStrictEqual([0, 1]);
    expect(addManualText(scan(), '   ').added).toBe(0);
  });

  it('splits a paragraph into plain runs and the runs of its findings', () => {
    const s = scan();
    expect(paragraphRuns(s.paras[0] ?? '', s.findings, 0)).toStrictEqual([
      { text: '홍길동', finding: 0 },
      { text: ' 님, 홍길동홍길동', finding: null },
    ]);
  });

  it('keeps a drawn box only when wider and taller than 0.005', () => {
    expect(drawnFinding({ x: 0.2, y: 0.2 }, { x: 0.204, y: 0.5 })).toBeNull();
    expect(drawnFinding({ x: 0.5, y: 0.6 }, { x: 0.1, y: 0.2 })).toMatchObject({ kind: 'manual', label: '직접 가림', x1: 0.1, y1: 0.2, x2: 0.5, y2: 0.6, on: true });
  });

  it('turns a quarter each time and says so, the last turn back to the automatic upright test', () => {
    const turns = [0, 1, 2, 3].reduce<number[]>((list) => [...list, nextRotate(list[list.length - 1] ?? 0)], []);
    expect(turns).toStrictEqual([90, 180, 270, 0]);
    expect(rotateToast(90, 2)).toBe('90° 돌려서 다시 찾았어요 — 2곳');
    expect(rotateToast(0, 1)).toBe('자동으로 바로 세워 다시 찾았어요 — 1곳');
  });

  it.each([
    [{ state: 'scanning' as const }, '찾는 중…'],
    [{ state: 'error' as const, error: '암호가 걸린 PDF 입니다' }, '못 읽음: 암호가 걸린 PDF 입니다'],
    [{ state: 'saved' as const, text: scan() }, '저장됨 · 1곳 가림'],
    [{ state: 'ready' as const, text: scan(), dirty: true }, '고침 · 다시 저장해야 해요'],
    [{ state: 'ready' as const, text: scan() }, '1곳 찾음 · 저장 전'],
  ])('status line %#', (over, line) => {
    expect(statusLine({ ...newMaskItem('/d/a.hwpx'), ...over })).toBe(line);
  });

  it('lists what a scanned file held, or why it has nothing', () => {
    const base = { path: '/r/a', rel: 'a', format: 'txt', status: 'pii', units: 1, source: 'text', sha256: '' };
    expect(foundText({ ...base, counts: { 이름: 2, 전화번호: 1 }, total: 3, message: '' })).toBe('이름 2 · 전화번호 1');
    expect(foundText({ ...base, counts: {}, total: 0, message: '글자가 없는 파일' })).toBe('글자가 없는 파일');
  });
});
