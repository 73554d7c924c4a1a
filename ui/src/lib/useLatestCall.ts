import { useMemo, useRef } from 'react';

export interface LatestCall {
  // Starts a call and supersedes every earlier one; the returned check says whether this call is
  // still the latest, so its reply may be shown.
  start: () => () => boolean;
  // Supersedes every started call (on clean-up or when the shown reply is cleared).
  drop: () => void;
}

// "Latest call wins" for hooks that ask the back end again whenever their inputs change: the reply
// of an outdated call is dropped, whatever order the replies come back in.
export function useLatestCall(): LatestCall {
  const latest = useRef(0);
  return useMemo(
    () => ({
      start: () => {
        const call = ++latest.current;
        return () => call === latest.current;
      },
      drop: () => {
        latest.current += 1;
      },
    }),
    [],
  );
}
