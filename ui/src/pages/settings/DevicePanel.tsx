import { Gauge } from 'lucide-react';
import { Button } from '../../components/Button';
import { Card } from '../../components/Card';
import { PanelHeader } from '../../components/PanelHeader';
import { classNames } from '../../components/classNames';
import type { BenchmarkResult } from '../../lib/api/models';
import type { SystemInfo } from '../../lib/api/system';
import { benchmarkCells, benchmarkSummary } from './benchmark';

interface DevicePanelProps {
  system: SystemInfo | null;
  bench: BenchmarkResult | null;
  measuring: boolean;
  onMeasure: () => void;
  onToggleCpuOnly: (current: boolean) => void;
}

// The device the models run on: the CPU-only switch (builds with graphics acceleration only) and
// the speed measurement with its table.
export function DevicePanel({ system, bench, measuring, onMeasure, onToggleCpuOnly }: DevicePanelProps) {
  const gpuBuild = system?.gpu_build === true;
  return (
    <Card>
      <PanelHeader
        icon={Gauge}
        title="실행 장치 · 성능"
        subtitle={
          gpuBuild
            ? '그래픽카드가 있으면 종류와 상관없이 자동으로 가속하고, 없으면 CPU 로 동작합니다'
            : '이 빌드는 CPU 로만 동작합니다'
        }
        right={
          <Button variant="primary" size="sm" icon={Gauge} loading={measuring} onClick={onMeasure}>
            {measuring ? '측정 중…' : '이 PC 성능 측정'}
          </Button>
        }
      />
      <div className="space-y-4 p-5">
        {gpuBuild && system && (
          <div className="flex items-center justify-between gap-4">
            <div>
              <div className="text-sm font-medium text-white">CPU 만 사용</div>
              <div className="text-xs text-slate-400">
                그래픽카드 드라이버 문제로 오류가 나거나, 측정해 보니 CPU 가 더 빠를 때 켜세요.
              </div>
            </div>
            <button
              type="button"
              role="switch"
              aria-checked={system.cpu_only}
              aria-label="CPU 만 사용"
              title={system.cpu_only ? '켜짐' : '꺼짐'}
              onClick={() => onToggleCpuOnly(system.cpu_only)}
              className={classNames(
                'relative h-6 w-11 shrink-0 rounded-full transition',
                system.cpu_only ? 'bg-brand-500' : 'bg-ink-600',
              )}
            >
              <span
                className={classNames(
                  'absolute top-0.5 h-5 w-5 rounded-full bg-[#fff] transition-all',
                  system.cpu_only ? 'left-[22px]' : 'left-0.5',
                )}
              />
            </button>
          </div>
        )}
        {bench === null ? (
          <p className="text-xs text-slate-400">
            내장 샘플로 이 상품의 모델(문서판: OCR, 이미지·카메라·CCTV판: 탐지·분류)을{' '}
            {gpuBuild ? 'CPU 와 그래픽카드에서 각각' : 'CPU 에서'} 돌려 속도를 잽니다. 10~30초 걸립니다.
          </p>
        ) : (
          <BenchmarkTable bench={bench} />
        )}
      </div>
    </Card>
  );
}

function BenchmarkTable({ bench }: { bench: BenchmarkResult }) {
  return (
    <div className="space-y-3">
      <div className="text-xs text-slate-400">{benchmarkSummary(bench)}</div>
      <table className="w-full text-sm">
        <thead>
          <tr className="text-left text-xs text-slate-500">
            <th className="py-1.5 font-medium">장치</th>
            <th className="py-1.5 font-medium">{bench.col_a}</th>
            <th className="py-1.5 font-medium">{bench.col_b}</th>
            <th className="py-1.5 font-medium">{bench.col_c}</th>
          </tr>
        </thead>
        <tbody>
          {bench.rows.map((row) => {
            const cells = benchmarkCells(row, bench.kind);
            return (
              <tr key={row.device} className="border-t border-ink-700">
                <td className="py-2">
                  <div className="text-white">{cells.device}</div>
                  <div className="text-[11px] text-slate-500">{cells.note}</div>
                </td>
                <td className="py-2 font-mono">{cells.a}</td>
                <td className="py-2 font-mono">{cells.b}</td>
                <td className="py-2 font-mono">{cells.throughput}</td>
              </tr>
            );
          })}
        </tbody>
      </table>
      <div
        data-testid="bench-verdict"
        className="rounded-lg bg-brand-500/10 px-3 py-2 text-sm text-brand-300 ring-1 ring-brand-500/25"
      >
        {bench.verdict}
      </div>
    </div>
  );
}
