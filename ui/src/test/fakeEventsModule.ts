// A fake of lib/events/listen: subscriptions live here and tests emit events by name.
import type { EventCallback, UnlistenFn } from '../lib/events/listen';

const subscribers = new Map<string, Set<EventCallback>>();

export async function listen(event: string, callback: EventCallback): Promise<UnlistenFn> {
  const set = subscribers.get(event) ?? new Set<EventCallback>();
  set.add(callback);
  subscribers.set(event, set);
  return () => {
    set.delete(callback);
  };
}

export function emit(event: string, payload: unknown): void {
  for (const callback of subscribers.get(event) ?? []) callback({ event, id: 1, payload });
}

export function subscriberCount(event: string): number {
  return subscribers.get(event)?.size ?? 0;
}
