import { FolderOpen } from 'lucide-react';
import { Button } from '../../components/Button';
import { RunProgress } from '../../components/RunProgress';
import type { RunEnd, RunView } from './usePhotoRun';

interface RunStatusProps {
  run: RunView | null;
  summary: RunEnd | null;
  onOpenFolder: (dir: string) => void;
}

// The run under way, or the summary of the last one with its failures.
export function RunStatus({ run, summary, onOpenFolder }: RunStatusProps) {
  return (
    <>
      {run && (
        <RunProgress
          label={run.stopping ? '멈추는 중 · 하던 사진만 마저 정리해요' : '만드는 중'}
          done={run.done}
          total={run.total}
          unit="장"
          file={run.file}
          testId="photo-progress"
        />
      )}
      {summary && <Summary end={summary} onOpenFolder={onOpenFolder} />}
    </>
  );
}

function Summary({ end, onOpenFolder }: { end: RunEnd; onOpenFolder: (dir: string) => void }) {
  const summary = end.summary;
  return (
    <div data-testid="photo-summary" className="space-y-1">
          <div className="flex items-center gap-2">
            <span>
              {end.stoppedAt === null
                ? `사진 ${summary.files}장 → ${summary.made}개 만들었어요`
                : `멈춤 · 사진 ${summary.files}장 중 ${end.stoppedAt}장 → ${summary.made}개 만들었어요`}
              {summary.overLimit > 0 && ` · ${summary.overLimit}개는 용량을 다 못 줄였어요`}
            </span>
            <Button size="sm" icon={FolderOpen} onClick={() => onOpenFolder(summary.outDir)}>
              폴더 열기
            </Button>
          </div>
          {summary.noSubject.map(([file, message]) => (
            <div key={`n-${file}-${message}`} className="text-amber-400">
              {`${file}: ${message} — 배경을 지우지 않고 원본으로 맞췄어요`}
            </div>
          ))}
          {summary.failed.map(([file, message]) => (
            <div key={`f-${file}-${message}`} className="text-red-400">{`${file}: ${message}`}</div>
          ))}
    </div>
  );
}
