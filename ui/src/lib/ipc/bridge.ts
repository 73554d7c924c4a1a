// The one place that knows how this page talks to its host. Both hosts (the desktop window and the
// loopback test harness) take commands as POST /ipc/<command> relative to the page's origin (JSON
// body, or raw bytes for camera frames) and answer 200 with the JSON value or an error status with
// the JSON error text. Events reach the page through the global dispatcher `window.__velmoraEvent`;
// the window calls it directly, while in the harness the page reads them as Server-Sent Events from
// /events and calls it itself.

export interface BridgeReply {
  ok: boolean;
  status: number;
  text: string;
}

// One delivery: the event, the listener id the host gave at listen, the page's own callback number
// and the payload.
export interface HostDelivery {
  event: string;
  id: number;
  handler: number;
  payload: unknown;
}

export type HostEventHandler = (delivery: HostDelivery) => void;

declare global {
  interface Window {
    __velmoraEvent?: (delivery: unknown) => void;
  }
}

function toDelivery(value: unknown): HostDelivery | null {
  if (typeof value !== 'object' || value === null) return null;
  const v: { event?: unknown; id?: unknown; handler?: unknown; payload?: unknown } = value;
  if (typeof v.event !== 'string' || typeof v.handler !== 'number') return null;
  return { event: v.event, id: typeof v.id === 'number' ? v.id : 0, handler: v.handler, payload: v.payload ?? null };
}

const TOKEN_PARAM = 'token';
const TOKEN_SESSION_KEY = 'velmora.harnessToken';
const TOKEN_HEADER = 'X-Velmora-Token';

// The harness hands its access token to the page in the address it opens (?token=...). The page
// keeps it for the session so that a reload without the query still reaches the harness.
export function hostToken(): string | null {
  try {
    const fromUrl = new URLSearchParams(window.location.search).get(TOKEN_PARAM);
    if (fromUrl) {
      sessionStorage.setItem(TOKEN_SESSION_KEY, fromUrl);
      return fromUrl;
    }
    return sessionStorage.getItem(TOKEN_SESSION_KEY);
  } catch {
    return null;
  }
}

function isHarness(): boolean {
  const protocol = window.location.protocol;
  return protocol === 'http:' || protocol === 'https:';
}

export async function postCommand(command: string, body: string | Uint8Array): Promise<BridgeReply> {
  const headers: Record<string, string> = {
    'Content-Type': typeof body === 'string' ? 'application/json' : 'application/octet-stream',
  };
  const token = hostToken();
  if (token) headers[TOKEN_HEADER] = token;
  const response = await fetch(`/ipc/${encodeURIComponent(command)}`, {
    method: 'POST',
    headers,
    body: typeof body === 'string' ? body : new Blob([body as Uint8Array<ArrayBuffer>]),
  });
  return { ok: response.ok, status: response.status, text: await response.text() };
}

let connected = false;

// Starts delivering host events to `handler`; later calls do nothing (there is one event stream).
export function connectHostEvents(handler: HostEventHandler): void {
  if (connected) return;
  connected = true;
  window.__velmoraEvent = (value) => {
    const delivery = toDelivery(value);
    if (delivery) handler(delivery);
  };
  if (!isHarness() || typeof EventSource === 'undefined') return;
  const token = hostToken();
  const source = new EventSource(token ? `/events?${TOKEN_PARAM}=${encodeURIComponent(token)}` : '/events');
  source.onmessage = (message: MessageEvent<string>) => {
    try {
      window.__velmoraEvent?.(JSON.parse(message.data));
    } catch {
      // A malformed event is dropped; the stream goes on.
    }
  };
}
