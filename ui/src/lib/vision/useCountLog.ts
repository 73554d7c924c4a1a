import { useEffect, useRef, useState } from 'react';
import { resultsLogCounts } from '../api/results';
import { errorText } from '../errors';
import { useApp } from '../store/AppProvider';
import { countRows, type FrameResult } from './vision';

export interface CountSource {
  name: string;
  result: FrameResult | null;
}

// The automatic count log of a page: while switched on and the page has something running, every
// interval writes each source's per-label counts, one source after another.
export function useCountLog(kind: string, active: boolean, sources: () => CountSource[], threshold: number) {
  const { notify } = useApp();
  const [on, setOn] = useState(false);
  const [seconds, setSeconds] = useState(10);
  const [last, setLast] = useState<{ time: string; passes: number } | null>(null);
  const latest = useRef({ sources, threshold });
  latest.current = { sources, threshold };

  useEffect(() => {
    if (!on || !active) return;
    let passes = 0;
    const timer = setInterval(() => {
      void (async () => {
        try {
          for (const s of latest.current.sources()) {
            if (!s.result) continue;
            await resultsLogCounts(kind, s.name, countRows(s.result, latest.current.threshold));
          }
          passes += 1;
          setLast({ time: new Date().toLocaleTimeString('ko-KR'), passes });
        } catch (e) {
          setOn(false);
          notify('error', '개수 기록 중단', errorText(e));
        }
      })();
    }, seconds * 1000);
    return () => clearInterval(timer);
  }, [on, active, seconds, kind, notify]);

  const toggle = (next: boolean) => {
    setOn(next);
    if (next) setLast(null);
  };

  return { on, toggle, seconds, setSeconds, last };
}
