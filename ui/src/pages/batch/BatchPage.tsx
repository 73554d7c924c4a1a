import { Database, FileJson, FileSpreadsheet, FolderOpen, Layers, Play, Receipt, Square, Trash2 } from 'lucide-react';
import { useMemo, useState } from 'react';
import { Button } from '../../components/Button';
import { Card } from '../../components/Card';
import { EmptyState } from '../../components/EmptyState';
import { PageHeader } from '../../components/PageHeader';
import { PanelHeader } from '../../components/PanelHeader';
import { classNames } from '../../components/classNames';
import { useApp } from '../../lib/store/AppProvider';
import { BatchFigures } from './BatchFigures';
import { BatchTable } from './BatchTable';
import { PendingJobs } from './PendingJobs';
import { ROW_LIMIT, grouped, resultFigures, tableRows, timing } from './batchRules';
import { useBatchJob } from './useBatchJob';
import { useBatchQueue } from './useBatchQueue';
import { useBatchSaves } from './useBatchSaves';

const NO_DB = 'DB 미연결';

export function BatchPage() {
  const { selected, dbPath } = useApp();
  const job = useBatchJob();
  const queue = useBatchQueue(job.reset);
  const saves = useBatchSaves(job.results);
  const [saveDb, setSaveDb] = useState(false);
  const { results, progress, running } = job;

  const figures = useMemo(() => resultFigures(results), [results]);
  const { rows, hidden } = useMemo(
    () => tableRows(results, queue.queue, job.doneIndexes),
    [results, queue.queue, job.doneIndexes],
  );
  const totalShown = progress?.total ?? queue.queue.length;
  const done = progress?.done ?? 0;
  const times = timing(job.now, job.startedAt, done, job.base, progress?.total ?? 0);
  const dbOpen = dbPath !== null;
  const hasResults = results.length > 0;
  const count = hasResults ? results.length : queue.queue.length;

  const clear = () => {
    queue.clear();
    job.reset();
  };

  const dbToggle = (
    <label
      className={classNames('flex items-center gap-2 text-xs', dbOpen ? 'text-slate-300' : 'text-slate-500')}
      title={dbOpen ? '처리하면서 처리 이력 DB 에 한 장씩 저장' : '처리 이력 화면에서 DB 를 먼저 연결하세요'}
    >
      <input
        type="checkbox"
        checked={saveDb && dbOpen}
        disabled={!dbOpen || running}
        onChange={(e) => setSaveDb(e.target.checked)}
      />
      DB 에 바로 저장
    </label>
  );

  const resultButtons = (
    <>
      <Button size="sm" icon={FileJson} onClick={() => void saves.exportAs('jsonl')}>
        JSONL
      </Button>
      <Button size="sm" icon={FileSpreadsheet} onClick={() => void saves.exportAs('csv')}>
        CSV
      </Button>
      {saves.canSaveLedger && (
        <span title={dbOpen ? undefined : NO_DB}>
          <Button size="sm" variant="primary" icon={Receipt} disabled={!dbOpen} onClick={() => void saves.saveLedger()}>
            장부 저장
          </Button>
        </span>
      )}
      {!saveDb && (
        <span title={dbOpen ? undefined : NO_DB}>
          <Button size="sm" icon={Database} disabled={!dbOpen} onClick={() => void saves.saveDb()}>
            DB 저장
          </Button>
        </span>
      )}
    </>
  );

  return (
    <div className="flex h-full flex-col">
      <PageHeader
        title="배치 처리"
        desc={`여러 이미지·PDF 를 ${selected?.name ?? '선택한 모델'}로 처리합니다. 수천 장·1000쪽 이상도 한 장씩 흘려 처리하고, 멈춰도 이어서 할 수 있습니다.`}
        right={
          <>
            <Button icon={FolderOpen} disabled={running} loading={queue.planning} onClick={() => void queue.add()}>
              {queue.planning ? '쪽 수 세는 중…' : '파일 추가'}
            </Button>
            {queue.queue.length > 0 && !running && (
              <Button variant="ghost" icon={Trash2} onClick={clear}>
                비우기
              </Button>
            )}
            {running ? (
              <Button variant="danger" icon={Square} loading={job.stopping} onClick={job.cancel}>
                {job.stopping ? '취소 중…' : '취소'}
              </Button>
            ) : (
              <Button
                variant="primary"
                icon={Play}
                disabled={queue.queue.length === 0 || selected?.files_ready !== true}
                onClick={() => void job.start(queue.queue, saveDb && dbOpen)}
              >
                {`${grouped(queue.queue.length)}장 처리`}
              </Button>
            )}
          </>
        }
      />
      {job.pending.length > 0 && !running && (
        <PendingJobs
          jobs={job.pending}
          onResume={(p) => void job.resume(p, queue.replace)}
          onDiscard={(p) => void job.discard(p)}
        />
      )}
      {progress && (
        <BatchFigures progress={progress} totalShown={totalShown} running={running} timing={times} figures={figures} />
      )}
      <Card className="flex min-h-0 flex-1 flex-col overflow-hidden">
        <PanelHeader
          icon={Layers}
          title={hasResults ? '처리 결과' : '대기열'}
          subtitle={`${grouped(count)}건${hidden > 0 ? (hasResults ? ` (최근 ${ROW_LIMIT}건 표시)` : ` (앞 ${ROW_LIMIT}건 표시)`) : ''}`}
          right={!hasResults ? dbToggle : running ? undefined : resultButtons}
        />
        {count === 0 ? (
          <EmptyState
            icon={Layers}
            title="처리할 이미지나 PDF 를 추가하세요"
            desc="여러 개를 한 번에 선택할 수 있습니다. PDF 는 쪽마다 한 건으로 처리됩니다(1000쪽 이상 가능). 결과는 JSONL·CSV·장부·DB 로 저장할 수 있습니다."
            action={
              <Button variant="primary" icon={FolderOpen} disabled={running} onClick={() => void queue.add()}>
                파일 선택
              </Button>
            }
          />
        ) : (
          <BatchTable rows={rows} running={running} />
        )}
      </Card>
    </div>
  );
}
