import { describe, expect, it } from 'vitest';
import type { BenchmarkRow } from '../../../lib/api/models';
import { benchmarkCells, benchmarkSummary, formatMs } from '../benchmark';

const row = (over: Partial<BenchmarkRow>): BenchmarkRow => ({
  device: 'CPU',
  provider: 'CPU',
  a_ms: 48.4,
  b_ms: 12,
  throughput: 20.66,
  error: null,
  ...over,
});

describe('benchmark formats', () => {
  it.each([
    [0.4, '0ms'],
    [48.5, '49ms'],
    [999.4, '999ms'],
    [999.6, '1000ms'],
    [1000, '1.00초'],
    [12345, '12.35초'],
  ])('formatMs(%s) is %s', (ms, expected) => {
    expect(formatMs(ms)).toBe(expected);
  });

  it('fills the cells of a measured row, a row without a second measure and a failed row', () => {
    expect(benchmarkCells(row({}), 'vision')).toStrictEqual({
      device: 'CPU', note: 'CPU', a: '48ms', b: '12ms', throughput: '20.7장',
    });
    expect(benchmarkCells(row({ b_ms: 0 }), 'vision').b).toBe('-');
    expect(benchmarkCells(row({ b_ms: null }), 'vision').b).toBe('-');
    expect(
      benchmarkCells(row({ device: '그래픽카드', provider: '-', error: '사용 불가 (CPU 로 동작)' }), 'vision'),
    ).toStrictEqual({ device: '그래픽카드', note: '사용 불가 (CPU 로 동작)', a: '-', b: '-', throughput: '-' });
  });

  it('writes OCR throughput as whole pages with Korean digit grouping', () => {
    expect(benchmarkCells(row({ throughput: 12345.9 }), 'ocr').throughput).toBe('12,345쪽');
  });

  it('sums up the machine with the memory rounded', () => {
    expect(
      benchmarkSummary({
        kind: 'vision', col_a: '탐지 1장', col_b: '분류 1장', col_c: '초당 처리(탐지)',
        cpu: 'AMD Ryzen 7', cores: 16, memory_gb: 31.6, runs: 5, rows: [], verdict: '',
      }),
    ).toBe('AMD Ryzen 7 · 16스레드 · 메모리 32GB · 각 5회 평균');
  });
});
