import { useEffect, useRef, useState } from 'react';
import { READY_PROGRESS_EVENT, decodeReadyProgress, readyRun, readyStop, type ReadyOptions, type ReadySummary } from '../../lib/api/ready';
import { errorText } from '../../lib/errors';
import { readyRunId } from '../../lib/jobs';
import { useHostEvent } from '../../lib/events/useHostEvent';
import { useApp } from '../../lib/store/AppProvider';
import { RESTART_PAUSE_MS, doneToast } from './readyRules';

export interface ReadyProgress {
  id: string;
  done: number;
  total: number;
  file: string;
}

// How far a stopped run came.
export interface StoppedAt {
  done: number;
  total: number;
}

// One conversion run at a time, followed through "ready-progress".
export function useReadyRun() {
  const { notify } = useApp();
  const [progress, setProgress] = useState<ReadyProgress | null>(null);
  const [summary, setSummaryState] = useState<ReadySummary | null>(null);
  const [stopped, setStopped] = useState<StoppedAt | null>(null);
  // The start button takes the stop button's place when a run ends; a stop click that lands just
  // then must not start the next run.
  const [pausing, setPausing] = useState(false);
  // Events may come before ready_run answers, so the job is current before it is asked for.
  const job = useRef<string | null>(null);

  useEffect(() => {
    if (!pausing) return undefined;
    const timer = setTimeout(() => setPausing(false), RESTART_PAUSE_MS);
    return () => clearTimeout(timer);
  }, [pausing]);

  const setSummary = (s: ReadySummary | null) => {
    setSummaryState(s);
    setStopped(null);
  };

  useHostEvent(READY_PROGRESS_EVENT, decodeReadyProgress, (p) => {
    if (p.id !== job.current) return;
    if (p.state === 'running') {
      setProgress({ id: p.id, done: p.done, total: p.total, file: p.file });
      return;
    }
    setProgress(null);
    setPausing(true);
    job.current = null;
    if (p.state === 'error') {
      notify('error', '변환하지 못했어요', p.error ?? '');
      return;
    }
    if (p.summary) setSummaryState(p.summary);
    if (p.state === 'done' && p.summary) {
      const t = doneToast(p.summary);
      notify(t.kind, t.title, t.desc);
    } else if (p.state === 'stopped') {
      setStopped({ done: p.done, total: p.total });
      notify('info', '멈췄어요', `${p.done} / ${p.total}개까지 했어요`);
    }
  });

  const start = async (paths: string[], listed: number, options: ReadyOptions, out: string | null) => {
    if (pausing || job.current) return;
    const id = readyRunId();
    job.current = id;
    setSummary(null);
    setProgress({ id, done: 0, total: listed, file: '' });
    try {
      await readyRun(id, paths, options, out);
    } catch (e) {
      if (job.current === id) {
        job.current = null;
        setProgress(null);
      }
      notify('error', '시작하지 못했어요', errorText(e));
    }
  };

  const stop = () => {
    if (job.current) void readyStop(job.current).catch(() => undefined);
  };

  return { progress, summary, stopped, pausing, setSummary, start, stop };
}
