import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import {
  BATCH_ITEM_EVENT,
  BATCH_PROGRESS_EVENT,
  batchCancel,
  batchDiscard,
  batchPending,
  batchResume,
  batchStart,
  decodeBatchItem,
  decodeBatchProgress,
  type BatchProgress,
} from '../../lib/api/batch';
import { decodeOrNull } from '../../lib/api/decode';
import { decodeProcessResult, type ProcessResult } from '../../lib/api/documents';
import { errorText } from '../../lib/errors';
import { useHostEvent } from '../../lib/events/useHostEvent';
import { batchJobId } from '../../lib/jobs';
import { useApp } from '../../lib/store/AppProvider';
import { cancelNotice, pendingJob, type BatchItem, type PendingJob } from './batchRules';

export const TICK_MS = 1000;

// The job the page follows: its progress and results from its events only, the pending jobs, and
// the clock the figures are measured with.
export function useBatchJob() {
  const { loaded, loadModel, ensureModel, notify } = useApp();
  const [results, setResults] = useState<Record<number, ProcessResult>>({});
  const [progress, setProgress] = useState<BatchProgress | null>(null);
  const [pending, setPending] = useState<PendingJob[]>([]);
  const [startedAt, setStartedAt] = useState<number | null>(null);
  const [base, setBase] = useState(0);
  const [now, setNow] = useState(() => Date.now());
  // "취소" was pressed and the runner has not yet stopped: it lets the items in progress finish.
  const [stopping, setStopping] = useState(false);
  // Events may come before the command answers, so the job is current before it is asked for.
  const current = useRef<string | null>(null);
  // The start or resume call on its way: a cancel pressed before it arrives would find no job.
  const starting = useRef<Promise<unknown>>(Promise.resolve());

  const reloadPending = useCallback(() => {
    batchPending()
      .then((list) => setPending(list.map(pendingJob)))
      .catch(() => undefined);
  }, []);
  useEffect(reloadPending, [reloadPending]);

  const running = progress?.state === 'running';
  useEffect(() => {
    if (!running) return;
    const timer = setInterval(() => setNow(Date.now()), TICK_MS);
    return () => clearInterval(timer);
  }, [running]);

  useHostEvent(BATCH_ITEM_EVENT, decodeBatchItem, (e) => {
    if (e.job_id !== current.current) return;
    const result = decodeOrNull(decodeProcessResult, e.result, BATCH_ITEM_EVENT);
    if (result) setResults((r) => ({ ...r, [e.index]: result }));
  });

  useHostEvent(BATCH_PROGRESS_EVENT, decodeBatchProgress, (e) => {
    if (e.job_id !== current.current) return;
    setProgress((p) => ({ ...(p ?? e), ...e }));
    if (e.state !== 'running') setStopping(false);
    if (e.state === 'completed') {
      if (e.message) notify('info', `배치 완료: ${e.total}건`, e.message);
      else notify('success', `배치 완료: ${e.total}건`);
    } else if (e.state === 'cancelled') {
      notify('info', '배치 취소', cancelNotice(e.done, e.total) + (e.message ? ` ${e.message}` : ''));
    } else if (e.state === 'error') {
      notify('error', '배치 중단', e.message ?? undefined);
    }
    if (e.state !== 'running') reloadPending();
  });

  const launch = <T>(call: Promise<T>): Promise<T> => {
    starting.current = call.catch(() => undefined);
    return call;
  };

  const follow = (id: string, done: number, total: number, failed: number) => {
    current.current = id;
    setStopping(false);
    const t = Date.now();
    setProgress({ job_id: id, done, total, failed, state: 'running', message: null });
    setStartedAt(t);
    setNow(t);
    setBase(done);
  };

  const start = async (queue: BatchItem[], saveDb: boolean) => {
    if (queue.length === 0) return;
    if (!(await ensureModel())) return;
    setResults({});
    const id = batchJobId();
    follow(id, 0, queue.length, 0);
    try {
      await launch(batchStart(id, queue, saveDb));
    } catch (e) {
      setProgress(null);
      setStopping(false);
      notify('error', '배치 시작 실패', errorText(e));
    }
  };

  // The page's queue becomes the job's items, so the table lists what is left to do.
  const resume = async (job: PendingJob, setQueue: (items: BatchItem[]) => void) => {
    if ((loaded === null || loaded.model_id !== job.model_id) && !(await loadModel(job.model_id))) return;
    setQueue(job.items);
    setResults({});
    follow(job.id, job.done, job.total, job.failed);
    try {
      await launch(batchResume(job.id));
      setPending((list) => list.filter((j) => j.id !== job.id));
    } catch (e) {
      setProgress(null);
      setStopping(false);
      notify('error', '이어서 하기 실패', errorText(e));
    }
  };

  const cancel = () => {
    const id = current.current;
    if (!id) return;
    setStopping(true);
    void starting.current.then(() => batchCancel(id)).catch(() => undefined);
  };

  const discard = async (job: PendingJob) => {
    await batchDiscard(job.id).catch(() => undefined);
    reloadPending();
  };

  const reset = () => {
    setResults({});
    setProgress(null);
    setStopping(false);
  };

  const ordered = useMemo(
    () =>
      Object.keys(results)
        .map(Number)
        .sort((a, b) => a - b)
        .map((i) => results[i] as ProcessResult),
    [results],
  );
  const doneIndexes = useMemo(() => new Set(Object.keys(results).map(Number)), [results]);

  return {
    results: ordered,
    doneIndexes,
    progress,
    running,
    stopping,
    pending,
    startedAt,
    base,
    now,
    start,
    resume,
    cancel,
    discard,
    reset,
  };
}
