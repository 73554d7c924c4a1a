import { useEffect, useState } from 'react';
import { readImageAsDataUrl } from '../../lib/api/system';
import { useLatestCall } from '../../lib/useLatestCall';

// The selected page's picture as a data URL; cleared at once when the page's picture changes, and
// left empty when it cannot be read.
export function usePagePicture(image: string | null): string | null {
  const [shown, setShown] = useState<string | null>(null);
  const calls = useLatestCall();
  useEffect(() => {
    setShown(null);
    if (image === null) return;
    const isLatest = calls.start();
    readImageAsDataUrl(image)
      .then((url) => isLatest() && setShown(url))
      .catch(() => undefined);
    return calls.drop;
  }, [image, calls]);
  return shown;
}
