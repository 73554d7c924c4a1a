import { useEffect, useRef } from 'react';
import { isJsonObject } from '../ipc/json';
import { listen, type UnlistenFn } from './listen';

// Files dragged onto the window arrive from the host with their full paths, as one event whose
// payload names the phase; a page that takes dropped files gets them through one typed handler.

export type DragDropEvent =
  | { type: 'enter'; paths: string[] }
  | { type: 'over' }
  | { type: 'leave' }
  | { type: 'drop'; paths: string[] };

export const DRAG_DROP_EVENT = 'velmora://drag-drop';

function pathsOf(payload: unknown): string[] {
  if (!isJsonObject(payload) || !Array.isArray(payload.paths)) return [];
  return payload.paths.filter((p): p is string => typeof p === 'string');
}

export function toDragDropEvent(payload: unknown): DragDropEvent | null {
  if (!isJsonObject(payload)) return null;
  switch (payload.type) {
    case 'enter':
      return { type: 'enter', paths: pathsOf(payload) };
    case 'over':
      return { type: 'over' };
    case 'leave':
      return { type: 'leave' };
    case 'drop':
      return { type: 'drop', paths: pathsOf(payload) };
    default:
      return null;
  }
}

export function onDragDrop(handler: (event: DragDropEvent) => void): Promise<UnlistenFn> {
  return listen(DRAG_DROP_EVENT, (e) => {
    const event = toDragDropEvent(e.payload);
    if (event) handler(event);
  });
}

// Subscribes while the calling component lives (kept pages keep it while hidden).
export function useDragDrop(handler: (event: DragDropEvent) => void): void {
  const latest = useRef(handler);
  useEffect(() => {
    latest.current = handler;
  });
  useEffect(() => {
    const pending = onDragDrop((e) => latest.current(e));
    return () => {
      pending.then((stop) => stop()).catch(() => undefined);
    };
  }, []);
}
