import { useRef, useState } from 'react';
import {
  PHOTO_PROGRESS_EVENT,
  decodePhotoProgress,
  photoRun,
  photoStop,
  type PhotoOptions,
  type Preset,
  type RunSummary,
} from '../../lib/api/photo';
import { errorText } from '../../lib/errors';
import { useHostEvent } from '../../lib/events/useHostEvent';
import { photoRunId } from '../../lib/jobs';
import { useApp } from '../../lib/store/AppProvider';
import { endNotice } from './photoRules';

export interface RunView {
  id: string;
  done: number;
  total: number;
  file: string;
  // 멈추기 was pressed: the photos under way end at their next step, none starts.
  stopping: boolean;
}

// The summary of the last run, and how far a stopped one got.
export interface RunEnd {
  summary: RunSummary;
  stoppedAt: number | null;
}

// The save run: started under an id of its own, followed through its progress events (those of
// other runs are ignored), ended with a summary and a notice.
export function usePhotoRun() {
  const { notify } = useApp();
  const [run, setRun] = useState<RunView | null>(null);
  const [summary, setSummary] = useState<RunEnd | null>(null);
  const currentRun = useRef<string | null>(null);

  useHostEvent(PHOTO_PROGRESS_EVENT, decodePhotoProgress, (p) => {
    if (p.id !== currentRun.current) return;
    if (p.state === 'running') {
      setRun((shown) => ({ id: p.id, done: p.done, total: p.total, file: p.file, stopping: shown?.stopping ?? false }));
      return;
    }
    currentRun.current = null;
    setRun(null);
    if (p.summary) setSummary({ summary: p.summary, stoppedAt: p.state === 'stopped' ? p.done : null });
    const notice = endNotice(p);
    notify(notice.kind, notice.title, notice.desc);
  });

  const start = async (paths: string[], presets: Preset[], options: PhotoOptions, out: string | null) => {
    const id = photoRunId();
    currentRun.current = id;
    setSummary(null);
    setRun({ id, done: 0, total: 0, file: '', stopping: false });
    try {
      await photoRun(id, paths, presets, options, out);
    } catch (error) {
      if (currentRun.current === id) {
        currentRun.current = null;
        setRun(null);
      }
      notify('error', '시작하지 못했어요', errorText(error));
    }
  };

  const stop = () => {
    if (!run || run.stopping) return;
    setRun({ ...run, stopping: true });
    photoStop(run.id).catch(() => undefined);
  };

  return { run, summary, clearSummary: () => setSummary(null), start, stop };
}
