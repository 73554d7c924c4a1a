import { useEffect, useRef, useState } from 'react';
import { readyPreview, type ReadyOptions, type ReadyPreview } from '../../lib/api/ready';
import { errorText } from '../../lib/errors';
import { PREVIEW_DELAY_MS } from './readyRules';

// The preview of the selected document, asked 200 ms after the selection or the options last
// changed; the answer of an outdated call is dropped.
export function useReadyPreview(path: string | null, options: ReadyOptions) {
  const [reply, setReply] = useState<ReadyPreview | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [loading, setLoading] = useState(false);
  const latest = useRef(0);

  useEffect(() => {
    const call = ++latest.current;
    setReply(null);
    setError(null);
    setLoading(path !== null);
    if (path === null) return;
    const timer = setTimeout(() => {
      readyPreview(path, options)
        .then((r) => call === latest.current && setReply(r))
        .catch((e: unknown) => call === latest.current && setError(errorText(e)))
        .finally(() => call === latest.current && setLoading(false));
    }, PREVIEW_DELAY_MS);
    return () => clearTimeout(timer);
  }, [path, options]);

  const clear = () => {
    latest.current += 1;
    setReply(null);
    setError(null);
    setLoading(false);
  };

  return { reply, error, loading, clear };
}
