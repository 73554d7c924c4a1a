import { useEffect, useRef, useState } from 'react';
import { decodeOrNull, nullable, object, record, text, type Decoder } from '../api/decode';
import type { JsonObject } from '../ipc/json';
import { listen, type UnlistenFn } from './listen';

// Files dragged onto the window arrive from the host with their full paths, as one event whose
// payload names the phase; a page that takes dropped files gets them through one typed handler.

export type DragDropEvent =
  | { type: 'enter'; paths: string[] }
  | { type: 'over' }
  | { type: 'leave' }
  | { type: 'drop'; paths: string[]; folders: string[] };

export const DRAG_DROP_EVENT = 'velmora://drag-drop';

// Entries that are not text are left out; a phase without paths has none.
const paths: Decoder<string[]> = (v) => (Array.isArray(v) ? v.filter((p): p is string => typeof p === 'string') : []);

// The host's payload: the phase, the paths, the pointer's place in the window (not used here) and
// which of the paths are folders.
export const decodeDragDrop = record<{ type: string; paths: string[]; position: JsonObject | null; folders: string[] }>({
  type: text,
  paths,
  position: nullable(object),
  folders: paths,
});

export function toDragDropEvent(payload: unknown): DragDropEvent | null {
  const p = decodeOrNull(decodeDragDrop, payload, DRAG_DROP_EVENT);
  switch (p?.type) {
    case 'enter':
      return { type: 'enter', paths: p.paths };
    case 'over':
      return { type: 'over' };
    case 'leave':
      return { type: 'leave' };
    case 'drop':
      return { type: 'drop', paths: p.paths, folders: p.folders };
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
function useDragDrop(handler: (event: DragDropEvent) => void): void {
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

// Files dropped anywhere on the window while the caller lives: answers whether files are being
// dragged over it, and hands each drop's paths (and which of them are folders) to `onDrop`.
export function useFileDrop(onDrop: (paths: string[], folders: string[]) => void): boolean {
  const [dragging, setDragging] = useState(false);
  useDragDrop((e) => {
    if (e.type === 'enter' || e.type === 'over') setDragging(true);
    else if (e.type === 'leave') setDragging(false);
    else {
      setDragging(false);
      onDrop(e.paths, e.folders);
    }
  });
  return dragging;
}
