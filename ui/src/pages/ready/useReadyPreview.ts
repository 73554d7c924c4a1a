import { useEffect, useState } from 'react';
import { readyPreview, type ReadyOptions, type ReadyPreview } from '../../lib/api/ready';
import { errorText } from '../../lib/errors';
import { useLatestCall } from '../../lib/useLatestCall';
import { PREVIEW_DELAY_MS } from './readyRules';

// The preview of the selected document, asked 200 ms after the selection or the options last
// changed; the answer of an outdated call is dropped.
export function useReadyPreview(path: string | null, options: ReadyOptions) {
  const [reply, setReply] = useState<ReadyPreview | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [loading, setLoading] = useState(false);
  const calls = useLatestCall();

  useEffect(() => {
    const isLatest = calls.start();
    setReply(null);
    setError(null);
    setLoading(path !== null);
    if (path === null) return;
    const timer = setTimeout(() => {
      readyPreview(path, options)
        .then((r) => isLatest() && setReply(r))
        .catch((e: unknown) => isLatest() && setError(errorText(e)))
        .finally(() => isLatest() && setLoading(false));
    }, PREVIEW_DELAY_MS);
    return () => clearTimeout(timer);
  }, [path, options, calls]);

  const clear = () => {
    calls.drop();
    setReply(null);
    setError(null);
    setLoading(false);
  };

  return { reply, error, loading, clear };
}
