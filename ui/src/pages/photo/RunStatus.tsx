import { FolderOpen } from 'lucide-react';
import { Button } from '../../components/Button';
import { RunProgress } from '../../components/RunProgress';
import type { RunSummary } from '../../lib/api/photo';
import type { RunView } from './usePhotoRun';

interface RunStatusProps {
  run: RunView | null;
  summary: RunSummary | null;
  onOpenFolder: (dir: string) => void;
}

// The run under way, or the summary of the last one with its failures.
export function RunStatus({ run, summary, onOpenFolder }: RunStatusProps) {
  return (
    <>
      {run && <RunProgress label="만드는 중" done={run.done} total={run.total} unit="장" file={run.file} testId="photo-progress" />}
      {summary && (
        <div data-testid="photo-summary" className="space-y-1">
          <div className="flex items-center gap-2">
            <span>
              {`사진 ${summary.files}장 → ${summary.made}개 만들었어요`}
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
      )}
    </>
  );
}
