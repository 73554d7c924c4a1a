import { describe, expect, it } from 'vitest';
import { detection } from '../../../test/results';
import { appendNew, formatDuration, isLedgerDuplicate, ledgerSavedNotice, pictureItem, resultFigures, tableRows, timing, type BatchItem } from '../batchRules';

const page = (source: string, n: number): BatchItem => ({ source, page: n, label: `b.pdf · ${n + 1}쪽` });

describe('batch rules', () => {
  it.each([
    [0.4, '0초'],
    [59, '59초'],
    [59.6, '60초'],
    [61, '1분 1초'],
    [3_599, '59분 59초'],
    [3_600, '1시간 0분'],
    [7_290, '2시간 2분'],
  ])('writes %s seconds as %s', (seconds, text) => {
    expect(formatDuration(seconds)).toBe(text);
  });

  it('keys items by source and page, so a PDF or picture added again adds nothing', () => {
    const queue = [pictureItem('/d/a.jpg'), page('/d/b.pdf', 0), page('/d/b.pdf', 1)];
    expect(appendNew(queue, [pictureItem('/d/a.jpg'), page('/d/b.pdf', 1), page('/d/b.pdf', 2), page('/d/a.jpg', 0)])).toStrictEqual([
      ...queue,
      page('/d/b.pdf', 2),
      page('/d/a.jpg', 0),
    ]);
    expect(pictureItem('C:\\scans\\c.png').label).toBe('c.png');
    expect(pictureItem('plain.png').label).toBe('plain.png');
  });

  it('counts the rate only from the resume and has no remaining time before two seconds', () => {
    expect(timing(10_000, 8_000, 50, 40, 100)).toStrictEqual({ elapsed: 2, rate: 0, remaining: null });
    expect(timing(14_000, 9_000, 50, 40, 100)).toStrictEqual({ elapsed: 5, rate: 2, remaining: 25 });
    expect(timing(14_000, null, 50, 0, 100).elapsed).toBe(0);
  });

  it('averages over the successful results only', () => {
    const results = [
      detection({ processing_time_ms: 10, ocr_confidence: 0.5, text_source: 'pdf' }),
      detection({ processing_time_ms: 30, ocr_confidence: null }),
      detection({ result_type: 'error', processing_time_ms: 1000, ocr_confidence: 0.1, text_source: 'pdf' }),
    ];
    expect(resultFigures(results)).toStrictEqual({ averageMs: 20, averageConfidence: 0.5, fromPdfText: 1 });
    expect(resultFigures([])).toStrictEqual({ averageMs: 0, averageConfidence: null, fromPdfText: 0 });
  });

  it('draws the newest 500 results numbered among all, or the first 500 queue items', () => {
    const results = Array.from({ length: 503 }, (_, i) => detection({ file_name: `r${i}` }));
    const shown = tableRows(results, []);
    expect(shown.hidden).toBe(3);
    expect(shown.rows[0]).toMatchObject({ number: 4, label: 'r3' });
    expect(shown.rows.at(-1)).toMatchObject({ number: 503, label: 'r502' });
    const queue = Array.from({ length: 501 }, (_, i) => pictureItem(`/d/${i}.jpg`));
    const waiting = tableRows([], queue);
    expect(waiting.hidden).toBe(1);
    expect(waiting.rows.at(-1)).toMatchObject({ number: 500, label: '499.jpg' });
  });

  it('draws the items still waiting after the results, around the newest results of a long job', () => {
    const queue = Array.from({ length: 1200 }, (_, i) => pictureItem(`/d/${i}.jpg`));
    const results = Array.from({ length: 400 }, (_, i) => detection({ file_name: `${i}.jpg` }));
    const shown = tableRows(results, queue, new Set(results.keys()));
    expect(shown.hidden).toBe(700);
    expect(shown.rows[0]).toMatchObject({ number: 151, label: '150.jpg' });
    expect(shown.rows[249]).toMatchObject({ number: 400, label: '399.jpg', item: null });
    expect(shown.rows[250]).toMatchObject({ number: 401, label: '400.jpg', result: null });
    expect(shown.rows).toHaveLength(500);
  });

  it('tells the ledger\'s duplicate refusals from other failures', () => {
    expect(isLedgerDuplicate('이미 장부에 있는 세금계산서입니다 (#3, 승인번호 )')).toBe(true);
    expect(isLedgerDuplicate('DB 가 연결되지 않았습니다. 이력 화면에서 DB 를 열어주세요.')).toBe(false);
    expect(ledgerSavedNotice(2, 0).desc).toBe('미검증 상태입니다. 장부 화면에서 확인하세요.');
    expect(ledgerSavedNotice(0, 3)).toEqual({
      title: '0건 장부에 저장됨',
      desc: '미검증 상태입니다. 장부 화면에서 확인하세요. 이미 장부에 있는 3건은 건너뛰었습니다.',
    });
  });
});
