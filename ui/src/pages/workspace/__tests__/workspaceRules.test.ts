import { describe, expect, it } from 'vitest';
import { emptyFields } from '../../../lib/fields/fields';
import { detection } from '../../../test/results';
import { drawResult, resultMeta, type DrawTarget } from '../resultImage';
import { classColour } from '../../../lib/vision/vision';
import { allPagesNotice, displayName, fileKind, historyJson, ledgerRecord, unsupportedText } from '../workspaceRules';


describe('workspace rules', () => {
  it.each([
    ['/p/A.JPG', 'picture'],
    ['/p/b.webp', 'picture'],
    ['/p/c.Pdf', 'pdf'],
    ['/p/d.gif', 'other'],
    ['/p/noext', 'other'],
  ])('%s is a %s', (path, kind) => {
    expect(fileKind(path)).toBe(kind);
  });

  it('names the refused extension in capitals', () => {
    expect(unsupportedText('/p/d.gif')).toBe('GIF — PNG/JPG/WEBP/BMP/PDF 만 가능합니다.');
  });

  it('names a page of an open PDF after the PDF, and any other picture after its file', () => {
    const pdf = { source: '/d/견적.pdf', pages: ['/tmp/x/p1.png', '/tmp/x/p2.png'] };
    expect(displayName('/tmp/x/p2.png', pdf)).toBe('견적.pdf#p2');
    expect(displayName('/p/a.jpg', pdf)).toBe('a.jpg');
    expect(displayName('/p/a.jpg', null)).toBe('a.jpg');
  });

  it.each([
    [0, 'hsl(0 85% 62%)'],
    [1, 'hsl(137.508 85% 62%)'],
    [3, `hsl(${(3 * 137.508) % 360} 85% 62%)`],
  ])('colours class %i as %s', (id, colour) => {
    expect(classColour(id)).toBe(colour);
  });

  it('says how many pages of all were read', () => {
    expect(allPagesNotice(5, 3)).toStrictEqual({ kind: 'info', title: '전체 5페이지 중 3페이지 추론 완료', desc: '2페이지 실패' });
    expect(allPagesNotice(2, 2)).toStrictEqual({
      kind: 'success',
      title: '전체 2페이지 중 2페이지 추론 완료',
      desc: '페이지 번호를 눌러 결과를 확인하세요.',
    });
  });

  it('builds the ledger record and the history JSON with the review', () => {
    const review = { text: '고친 글', verified: true, verifier: '김', memo: '메모' };
    const record = ledgerRecord({ ...emptyFields(), vendor: '가게' }, 7, 'r.jpg', review);
    expect(record).toMatchObject({ vendor: '가게', id: 7, file_name: 'r.jpg', memo: '메모', is_verified: true, created_at: '', updated_at: '' });
    const stored = JSON.parse(historyJson(detection(), review)) as Record<string, unknown>;
    expect(stored).toMatchObject({ model_id: 'yolox_s', human_verified_text: '고친 글', is_verified: true, verifier: '김', verification_notes: '메모' });
  });

  it('draws each detection with the line and font the picture size asks for, its tab above or inside', () => {
    const calls: string[] = [];
    const ctx = {
      drawImage: () => calls.push('image'),
      strokeRect: (...a: number[]) => calls.push(`stroke ${a.map(Math.round).join(',')}`),
      fillRect: (...a: number[]) => calls.push(`tab ${Math.round(a[1] ?? 0)}`),
      fillText: (t: string) => calls.push(`text ${t}`),
      measureText: () => ({ width: 50 }),
      set font(v: string) {
        calls.push(`font ${v}`);
      },
      set lineWidth(v: number) {
        calls.push(`line ${v}`);
      },
      strokeStyle: '',
      fillStyle: '',
      textBaseline: 'top',
    } as unknown as DrawTarget;
    drawResult(ctx, {} as CanvasImageSource, 880, 660, detection());
    expect(calls).toContain('line 3');                // max(2, round(660 / 220))
    expect(calls).toContain('font 600 21px sans-serif'); // max(13, round(660 / 32))
    expect(calls).toContain('text person 88%');
    expect(calls.filter((c) => c.startsWith('tab '))).toStrictEqual(['tab 0', `tab ${Math.round(330 - 21 * 1.4)}`]);
  });

  it('keeps the meta the results folder holds beside the picture', () => {
    const r = detection();
    expect(resultMeta(r, '/p/a.jpg')).toStrictEqual({
      source: '/p/a.jpg',
      model_id: 'yolox_s',
      result_type: 'object_detection',
      processing_time_ms: 42,
      detections: r.detections,
      predictions: null,
      threshold: 0,
    });
  });
});
