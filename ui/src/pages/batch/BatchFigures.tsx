import type { BatchProgress } from '../../lib/api/batch';
import { ProgressBar } from '../../components/ProgressBar';
import { StatTile } from '../../components/StatTile';
import { confidenceTone, formatPercent } from '../../components/format';
import { formatDuration, grouped, type ResultFigures, type Timing } from './batchRules';

export interface BatchFiguresProps {
  progress: BatchProgress;
  totalShown: number;
  running: boolean;
  timing: Timing;
  figures: ResultFigures;
}

export function BatchFigures({ progress, totalShown, running, timing, figures }: BatchFiguresProps) {
  const { averageConfidence: conf } = figures;
  return (
    <div className="mb-4" data-testid="batch-figures">
      <div className="grid grid-cols-4 gap-3">
        <StatTile
          label="진행"
          value={`${grouped(progress.done)} / ${grouped(totalShown)}`}
          sub={progress.failed > 0 ? `실패 ${progress.failed}건` : undefined}
          tone={progress.failed > 0 ? 'text-amber-400' : undefined}
        />
        <StatTile
          label={running ? '남은 시간' : '소요 시간'}
          value={
            running
              ? timing.remaining === null
                ? '계산 중…'
                : formatDuration(timing.remaining)
              : formatDuration(timing.elapsed)
          }
          sub={timing.rate > 0 ? `${timing.rate.toFixed(1)} 장/초` : undefined}
        />
        <StatTile
          label="평균 처리"
          value={`${Math.round(figures.averageMs)}ms`}
          sub={figures.fromPdfText > 0 ? `PDF 글자 직접 ${figures.fromPdfText}건` : '장당 엔진 시간'}
        />
        <StatTile
          label="평균 신뢰도"
          value={formatPercent(conf)}
          tone={conf === null ? undefined : confidenceTone(conf)}
        />
      </div>
      <div className="mt-3">
        <ProgressBar value={totalShown === 0 ? 0 : progress.done / totalShown} />
      </div>
    </div>
  );
}
