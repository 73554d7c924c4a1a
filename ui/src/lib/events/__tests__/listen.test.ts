import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { DRAG_DROP_EVENT, onDragDrop, type DragDropEvent } from '../dragDrop';
import { listen } from '../listen';

interface Request {
  command: string;
  body: { event?: string; handler?: number; eventId?: number; target?: unknown };
}

let requests: Request[] = [];
let nextId = 100;

beforeEach(() => {
  requests = [];
  vi.stubGlobal(
    'fetch',
    vi.fn(async (url: string, init: RequestInit) => {
      const command = decodeURIComponent(url.replace(/^\/ipc\//, ''));
      requests.push({ command, body: JSON.parse(String(init.body)) });
      const reply = command === 'plugin:event|listen' ? nextId++ : null;
      return new Response(JSON.stringify(reply), { status: 200 });
    }),
  );
});

afterEach(() => {
  vi.unstubAllGlobals();
});

// The host side: sends an event to every listener registered for its name.
function hostEmit(event: string, payload: unknown) {
  for (const r of requests) {
    if (r.command === 'plugin:event|listen' && r.body.event === event) {
      const unlistened = requests.some((u) => u.command === 'plugin:event|unlisten' && u.body.event === event);
      if (!unlistened) window.__velmoraEvent?.({ event, id: 0, handler: r.body.handler, payload });
    }
  }
}

describe('listen', () => {
  it('registers with the host, delivers by callback number and unlistens with the host id', async () => {
    const seen: unknown[] = [];
    const stop = await listen('photo-progress', (e) => seen.push(e.payload));
    const listenRequest = requests.find((r) => r.command === 'plugin:event|listen');
    expect(listenRequest?.body).toMatchObject({ event: 'photo-progress', target: { kind: 'Any' } });
    hostEmit('photo-progress', { id: 'photo-1', done: 1 });
    stop();
    // An event still in flight after the page side was removed reaches nobody.
    window.__velmoraEvent?.({ event: 'photo-progress', id: 0, handler: listenRequest?.body.handler, payload: 'late' });
    expect(seen).toStrictEqual([{ id: 'photo-1', done: 1 }]);
    const unlisten = requests.find((r) => r.command === 'plugin:event|unlisten');
    expect(unlisten?.body).toStrictEqual({ event: 'photo-progress', eventId: nextId - 1 });
  });

  it('hands an event that overtakes the listen reply to its callback', async () => {
    const seen: unknown[] = [];
    const pending = listen('batch-progress', (e) => seen.push(e.payload));
    // The listen request is on its way; the host already knows the callback number.
    await vi.waitFor(() => expect(requests).toHaveLength(1), { timeout: 60_000 });
    hostEmit('batch-progress', { job_id: 'j', done: 0 });
    (await pending)();
    expect(seen).toStrictEqual([{ job_id: 'j', done: 0 }]);
  });

  it('turns the drag-and-drop phases into one typed handler', async () => {
    const seen: DragDropEvent[] = [];
    const stop = await onDragDrop((e) => seen.push(e));
    hostEmit(DRAG_DROP_EVENT, { type: 'enter', paths: ['/a.jpg'], position: { x: 1, y: 2 } });
    hostEmit(DRAG_DROP_EVENT, { type: 'over', paths: [], position: { x: 3, y: 4 } });
    hostEmit(DRAG_DROP_EVENT, { type: 'leave', paths: [] });
    hostEmit(DRAG_DROP_EVENT, { type: 'drop', paths: ['/a.jpg', 7, '/b.png', '/d'], folders: ['/d'] });
    hostEmit(DRAG_DROP_EVENT, { type: 'bogus' });
    stop();
    expect(seen).toStrictEqual([
      { type: 'enter', paths: ['/a.jpg'] },
      { type: 'over' },
      { type: 'leave' },
      { type: 'drop', paths: ['/a.jpg', '/b.png', '/d'], folders: ['/d'] },
    ]);
  });
});
