import { invoke } from '../ipc/invoke';
import type { JsonObject } from '../ipc/json';
import type { Decoder } from './decode';

// Sends one command and narrows its reply; every wrapper in lib/api goes through here.
export async function call<T>(command: string, args: JsonObject | Uint8Array, decode: Decoder<T>): Promise<T> {
  return decode(await invoke(command, args), command);
}
