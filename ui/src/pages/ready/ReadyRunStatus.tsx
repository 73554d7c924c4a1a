import { FolderOpen } from 'lucide-react';
import { Button } from '../../components/Button';
import { Card } from '../../components/Card';
import { RunProgress } from '../../components/RunProgress';
import { classNames } from '../../components/classNames';
import type { ReadySummary } from '../../lib/api/ready';
import { undoneNote } from './readyRules';
import type { ReadyProgress, StoppedAt } from './useReadyRun';

interface ReadyRunStatusProps {
  progress: ReadyProgress | null;
  summary: ReadySummary | null;
  stopped: StoppedAt | null;
  onOpenFolder: (dir: string) => void;
}

// The run under way, or what the last one made and, when it was stopped, how far it came.
export function ReadyRunStatus({ progress, summary: s, stopped, onOpenFolder }: ReadyRunStatusProps) {
  return (
    <>
      {progress && (
        <Card className="p-4 text-sm">
          <RunProgress label="변환 중" done={progress.done} total={progress.total} unit="개" file={progress.file} testId="ready-progress" />
        </Card>
      )}
      {s && (
        <Card
          className={classNames('space-y-1 p-4 text-sm', stopped ? 'bg-amber-500/10 text-amber-300' : 'bg-emerald-500/10 text-emerald-200')}
          data-testid="ready-run-summary"
        >
          {stopped && <div className="font-semibold">{`멈췄어요 · ${stopped.done} / ${stopped.total}개까지 했어요`}</div>}
          <div className="flex items-center gap-2">
            <span className="flex-1">
              문서 <b>{s.ok}</b>개 변환 · AI 질문용 카드 <b>{s.chunks}</b> · 표 <b>{s.tables}</b>
              {s.pii > 0 && ` · 개인정보 ${s.pii}곳 가림`}
              {undoneNote(s, stopped)}
            </span>
            <Button size="sm" icon={FolderOpen} onClick={() => onOpenFolder(s.outDir)}>
              폴더 열기
            </Button>
          </div>
          <div className={classNames('text-xs', stopped ? 'text-amber-300/80' : 'text-emerald-300/80')}>
            md · json · 표 폴더, AI질문용카드.jsonl, 목록.xlsx
          </div>
        </Card>
      )}
    </>
  );
}
