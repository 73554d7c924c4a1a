import { postCommand } from './bridge';
import type { JsonObject } from './json';

// A refused command. `text` is the host's error value as text, exactly as sent (markers included).
export class CommandError extends Error {
  readonly text: string;
  constructor(text: string) {
    super(text);
    this.name = 'CommandError';
    this.text = text;
  }
}

function parseReply(text: string): unknown {
  if (text === '') return null;
  return JSON.parse(text);
}

// Sends one command and completes with its JSON reply, or fails with a CommandError carrying the
// host's error text. Commands without arguments send an empty object.
export async function invoke(command: string, args: JsonObject | Uint8Array = {}): Promise<unknown> {
  const body = args instanceof Uint8Array ? args : JSON.stringify(args);
  const reply = await postCommand(command, body);
  if (reply.ok) return parseReply(reply.text);
  // A host that answers an error without a body still gets a message the user can report.
  if (reply.text === '') throw new CommandError(`HTTP ${reply.status}`);
  let value: unknown;
  try {
    value = parseReply(reply.text);
  } catch {
    value = reply.text;
  }
  throw new CommandError(typeof value === 'string' ? value : JSON.stringify(value));
}
