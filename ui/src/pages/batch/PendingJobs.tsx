import { History, RotateCcw, X } from 'lucide-react';
import { Button } from '../../components/Button';
import { Card } from '../../components/Card';
import { grouped, type PendingJob } from './batchRules';

export interface PendingJobsProps {
  jobs: PendingJob[];
  onResume: (job: PendingJob) => void;
  onDiscard: (job: PendingJob) => void;
}

// Jobs that stopped before their end, to continue or throw away.
export function PendingJobs({ jobs, onResume, onDiscard }: PendingJobsProps) {
  return (
    <Card className="mb-4 divide-y divide-ink-700 border-l-4 border-amber-500" data-testid="batch-pending">
      {jobs.map((job) => (
        <div key={job.id} className="flex items-center gap-3 px-4 py-3">
          <History size={16} className="shrink-0 text-amber-400" aria-hidden />
          <div className="min-w-0 flex-1">
            <div className="truncate text-sm text-white">
              {`${job.created_at} 에 시작한 작업 — ${grouped(job.done)}/${grouped(job.total)}건 처리됨`}
            </div>
            <div className="truncate text-xs text-slate-500">{`모델 ${job.model_id}${job.save_db ? ' · DB 저장' : ''}`}</div>
          </div>
          <Button size="sm" variant="primary" icon={RotateCcw} onClick={() => onResume(job)}>
            이어서 하기
          </Button>
          <Button size="sm" variant="ghost" icon={X} onClick={() => onDiscard(job)}>
            버리기
          </Button>
        </div>
      ))}
    </Card>
  );
}
