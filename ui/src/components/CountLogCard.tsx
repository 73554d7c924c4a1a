import { FolderOpen } from 'lucide-react';
import { Button } from './Button';
import { Card } from './Card';

const INTERVALS = [5, 10, 30, 60, 300];
const intervalText = (s: number) => `${s >= 60 ? `${s / 60}분` : `${s}초`}마다`;

export interface CountLogCardProps {
  on: boolean;
  seconds: number;
  last: { time: string; passes: number } | null;
  onToggle: (on: boolean) => void;
  onSeconds: (s: number) => void;
  onOpenFolder: () => void;
}

// The automatic count log: per-label counts written to a CSV at a fixed interval.
export function CountLogCard({ on, seconds, last, onToggle, onSeconds, onOpenFolder }: CountLogCardProps) {
  return (
    <Card className="space-y-2 p-4 text-sm" role="region" aria-label="개수 자동 기록">
      <div className="flex items-center gap-2">
        <div className="flex-1">
          <div className="font-semibold text-white">개수 자동 기록</div>
          <div className="text-xs text-slate-500">정해진 간격마다 종류별 개수를 CSV(Excel)로 남깁니다</div>
        </div>
        <Button size="sm" icon={FolderOpen} title="결과 폴더 열기" aria-label="결과 폴더 열기" onClick={onOpenFolder} />
      </div>
      <div className="flex items-center gap-2">
        <select aria-label="기록 간격" className="rounded bg-ink-800 px-2 py-1" value={seconds} onChange={(e) => onSeconds(Number(e.target.value))}>
          {INTERVALS.map((s) => (
            <option key={s} value={s}>
              {intervalText(s)}
            </option>
          ))}
        </select>
        <span>기록</span>
        <input type="checkbox" role="switch" aria-label="개수 자동 기록" className="ml-auto" checked={on} onChange={(e) => onToggle(e.target.checked)} />
      </div>
      <p className="text-xs text-slate-400" data-testid="count-log-state">
        {!on ? '꺼짐 — 켜면 카메라가 동작하는 동안 기록합니다' : last ? `마지막 기록 ${last.time} · ${last.passes}회` : '첫 기록을 기다리는 중…'}
      </p>
    </Card>
  );
}
