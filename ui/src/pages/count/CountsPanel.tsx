import { FileSpreadsheet } from 'lucide-react';
import { Button } from '../../components/Button';
import { Card } from '../../components/Card';
import { StatTile } from '../../components/StatTile';
import { barHeight, type ShownCounts } from './countRules';

const CHART_HEIGHT = 96;

export interface CountsPanelProps {
  cameraName: string;
  date: string;
  counts: ShownCounts;
  from: string;
  to: string;
  onRange: (from: string, to: string) => void;
  onExport: () => void;
  canExport: boolean;
}

export function CountsPanel({ cameraName, date, counts, from, to, onRange, onExport, canExport }: CountsPanelProps) {
  const largest = Math.max(...counts.hourly);
  return (
    <Card className="w-[300px] shrink-0 space-y-4 p-4 text-sm">
      <div>
        <div className="font-semibold text-white">{`오늘 · ${cameraName}`}</div>
        <div className="text-xs text-slate-500">{date}</div>
      </div>
      <div className="grid grid-cols-2 gap-2">
        <StatTile label="들어옴" value={counts.inn} tone="text-emerald-400" />
        <StatTile label="나감" value={counts.out} tone="text-sky-400" />
      </div>
      <div className="text-slate-300">{`지금 화면에 보이는 사람 ${counts.visible}명`}</div>
      {counts.replay && (
        <div className="rounded bg-amber-500/10 px-2 py-1 text-xs text-amber-300" role="status">
          시험 동영상을 다시 재생하는 중이에요. 같은 사람을 또 세지 않게, 숫자는 첫 재생에서 센 만큼만 남겨요.
        </div>
      )}
      <div>
        <div className="mb-1 text-xs text-slate-400">시간대별 들어옴</div>
        <div className="flex items-end gap-px" style={{ height: CHART_HEIGHT }} aria-label="시간대별 들어옴">
          {counts.hourly.map((value, hour) => (
            <div
              key={hour}
              title={`${hour}시 ${value}명`}
              className="flex-1 rounded-t bg-emerald-500/80"
              style={{ height: barHeight(value, largest, CHART_HEIGHT) }}
            />
          ))}
        </div>
        <div className="mt-1 flex justify-between text-[10px] text-slate-500">
          <span>0시</span>
          <span>12시</span>
          <span>23시</span>
        </div>
      </div>
      <div className="space-y-2 border-t border-ink-700 pt-3">
        <div className="text-xs text-slate-400">엑셀 기간 (모든 카메라, 카메라마다 시트)</div>
        <div className="flex items-center gap-1">
          <input type="date" aria-label="시작일" className="min-w-0 flex-1 rounded bg-ink-800 px-2 py-1" value={from} onChange={(e) => onRange(e.target.value, to)} />
          <span>~</span>
          <input type="date" aria-label="종료일" className="min-w-0 flex-1 rounded bg-ink-800 px-2 py-1" value={to} onChange={(e) => onRange(from, e.target.value)} />
        </div>
        <Button icon={FileSpreadsheet} onClick={onExport} disabled={!canExport} className="w-full">
          엑셀로 내보내기
        </Button>
        <p className="text-xs text-slate-500">영상·사진은 남기지 않고 시간대별 숫자만 이 PC 에 남아요.</p>
      </div>
    </Card>
  );
}
