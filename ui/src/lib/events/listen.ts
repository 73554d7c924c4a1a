import { eventListen, eventUnlisten } from '../api/shell';
import { connectHostEvents, type HostDelivery } from '../ipc/bridge';

// The page's only subscriber to host events. Every handler gets the event's name, the listener's id
// and the payload; pages read the payload.

export interface HostEvent<T = unknown> {
  event: string;
  id: number;
  payload: T;
}

export type EventCallback = (event: HostEvent) => void;
export type UnlistenFn = () => void;

// Callbacks by the page's own number, so an event that overtakes the listen reply still finds its
// callback.
const callbacks = new Map<number, EventCallback>();
let nextHandler = 1;

function deliver({ event, id, handler, payload }: HostDelivery): void {
  const callback = callbacks.get(handler);
  if (!callback) return;
  try {
    callback({ event, id, payload });
  } catch (error) {
    console.error(`event handler for ${event} failed`, error);
  }
}

// Subscribes to one event name; once the host has answered, hands back the function that ends the
// subscription (page side first, then the host's unlisten, whose failure is ignored).
export async function listen(event: string, callback: EventCallback): Promise<UnlistenFn> {
  connectHostEvents(deliver);
  const handler = nextHandler++;
  callbacks.set(handler, callback);
  let id: number;
  try {
    id = await eventListen(event, handler);
  } catch (error) {
    callbacks.delete(handler);
    throw error;
  }
  return () => {
    if (!callbacks.delete(handler)) return;
    eventUnlisten(event, id).catch(() => undefined);
  };
}
