import { useEffect, useRef } from 'react';
import { listen } from './listen';

// Subscribes while the calling component lives; the latest handler is used for every event.
export function useHostEvent(event: string, handler: (payload: unknown) => void): void {
  const latest = useRef(handler);
  useEffect(() => {
    latest.current = handler;
  });
  useEffect(() => {
    const pending = listen(event, (e) => latest.current(e.payload));
    return () => {
      pending.then((unlisten) => unlisten()).catch(() => undefined);
    };
  }, [event]);
}
