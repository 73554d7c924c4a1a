import type { BenchmarkResult, BenchmarkRow } from '../../lib/api/models';

// Milliseconds under a second as whole ms, else seconds with two decimals.
export function formatMs(ms: number): string {
  if (ms < 1000) return `${Math.round(ms)}ms`;
  return `${(ms / 1000).toFixed(2)}초`;
}

export interface BenchmarkCells {
  device: string;
  note: string;
  a: string;
  b: string;
  throughput: string;
}

const koreanGrouping = new Intl.NumberFormat('ko-KR', { maximumFractionDigits: 0 });

export function benchmarkCells(row: BenchmarkRow, kind: string): BenchmarkCells {
  const failed = row.error !== null;
  const throughput = kind === 'ocr' ? `${koreanGrouping.format(Math.trunc(row.throughput))}쪽` : `${row.throughput.toFixed(1)}장`;
  return {
    device: row.device,
    note: row.error ?? row.provider,
    a: failed ? '-' : formatMs(row.a_ms),
    b: failed || !row.b_ms ? '-' : formatMs(row.b_ms),
    throughput: failed ? '-' : throughput,
  };
}

export function benchmarkSummary(result: BenchmarkResult): string {
  return `${result.cpu} · ${result.cores}스레드 · 메모리 ${Math.round(result.memory_gb)}GB · 각 ${result.runs}회 평균`;
}
