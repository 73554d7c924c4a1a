import { useEffect, useRef } from 'react';
import type { Decoder } from '../api/decode';
import { listen } from './listen';

// Subscribes while the calling component lives; the latest handler gets every payload that has the
// decoder's shape. A payload of another shape is a fault of the host: it is logged and dropped.
export function useHostEvent<T>(event: string, decode: Decoder<T>, handler: (payload: T) => void): void {
  const latest = useRef({ decode, handler });
  useEffect(() => {
    latest.current = { decode, handler };
  });
  useEffect(() => {
    const pending = listen(event, (e) => {
      let payload: T;
      try {
        payload = latest.current.decode(e.payload, event);
      } catch (error) {
        console.warn(error);
        return;
      }
      latest.current.handler(payload);
    });
    return () => {
      pending.then((unlisten) => unlisten()).catch(() => undefined);
    };
  }, [event]);
}
