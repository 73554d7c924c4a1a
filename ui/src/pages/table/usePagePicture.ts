import { useEffect, useState } from 'react';
import { readImageAsDataUrl } from '../../lib/api/system';

// The selected page's picture as a data URL; cleared at once when the page's picture changes, and
// left empty when it cannot be read.
export function usePagePicture(image: string | null): string | null {
  const [shown, setShown] = useState<string | null>(null);
  useEffect(() => {
    setShown(null);
    if (image === null) return;
    let current = true;
    readImageAsDataUrl(image)
      .then((url) => {
        if (current) setShown(url);
      })
      .catch(() => undefined);
    return () => {
      current = false;
    };
  }, [image]);
  return shown;
}
