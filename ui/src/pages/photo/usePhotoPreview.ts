import { useEffect, useRef, useState } from 'react';
import { decodePreset, photoPreview, type PhotoOptions, type Preset, type PreviewResult } from '../../lib/api/photo';
import { readImageAsDataUrl } from '../../lib/api/system';
import { errorText } from '../../lib/errors';
import { useLatestCall } from '../../lib/useLatestCall';

export const PREVIEW_DELAY_MS = 250;

export interface PhotoPreview {
  // The photo itself, as a data URL.
  source: string | null;
  preview: PreviewResult | null;
  error: string | null;
  loading: boolean;
}

// The chosen photo and its preview with one preset. The preview follows the photo, the preset and
// the options: at once when the photo or the preset changes (a click the user waits on), 250 ms
// after the last change while the options are being edited (a slider sends many); a newer change
// drops the reply of an older call.
export function usePhotoPreview(path: string | null, preset: Preset | null, options: PhotoOptions): PhotoPreview {
  const [source, setSource] = useState<string | null>(null);
  const [preview, setPreview] = useState<PreviewResult | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [loading, setLoading] = useState(false);
  // Compared by value: the preset list is rebuilt on unrelated changes.
  const presetKey = preset ? JSON.stringify(preset) : '';
  const lastShown = useRef('');
  const sourceCalls = useLatestCall();
  const previewCalls = useLatestCall();

  useEffect(() => {
    setSource(null);
    if (!path) return;
    const isLatest = sourceCalls.start();
    readImageAsDataUrl(path).then(
      (url) => isLatest() && setSource(url),
      () => undefined,
    );
    return sourceCalls.drop;
  }, [path, sourceCalls]);

  useEffect(() => {
    setPreview(null);
    setError(null);
    if (!path || !presetKey) {
      setLoading(false);
      return;
    }
    setLoading(true);
    const isLatest = previewCalls.start();
    const shown = decodePreset(JSON.parse(presetKey), 'preset');
    const what = `${path}\n${presetKey}`;
    const delay = what === lastShown.current ? PREVIEW_DELAY_MS : 0;
    lastShown.current = what;
    const timer = setTimeout(() => {
      photoPreview(path, shown, options).then(
        (reply) => {
          if (!isLatest()) return;
          setPreview(reply);
          setLoading(false);
        },
        (e: unknown) => {
          if (!isLatest()) return;
          setError(errorText(e));
          setLoading(false);
        },
      );
    }, delay);
    return () => {
      previewCalls.drop();
      clearTimeout(timer);
    };
  }, [path, presetKey, options, previewCalls]);

  return { source, preview, error, loading };
}
