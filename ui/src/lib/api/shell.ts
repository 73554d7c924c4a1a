import { invoke } from '../ipc/invoke';
import { num } from './decode';

// Event subscriptions are commands of the host itself, not of the back end.
const EVENT_LISTEN = 'plugin:event|listen';
const EVENT_UNLISTEN = 'plugin:event|unlisten';

// Registers callback number `handler` for `event` with the host; answers the listener id.
export async function eventListen(event: string, handler: number): Promise<number> {
  return num(await invoke(EVENT_LISTEN, { event, target: { kind: 'Any' }, handler }), EVENT_LISTEN);
}

export async function eventUnlisten(event: string, eventId: number): Promise<void> {
  await invoke(EVENT_UNLISTEN, { event, eventId });
}
