// The command bridge to the host: one call is a command name, a JSON object of
// arguments and optional raw bytes; the answer is a JSON value or raw bytes.
//
// In the desktop window the host's injected `window.__MIREL_IPC__` carries the
// call; everywhere else (the loopback mode) the page posts to its own origin
// at `/__mirel/ipc`, authorised by the session cookie the server set.

export type HostValue = unknown;

/** A command that the host refused or that failed; `message` is the host's text. */
export class HostCommandError extends Error {
  readonly code: string;

  constructor(code: string, message: string) {
    super(message);
    this.name = 'HostCommandError';
    this.code = code;
  }
}

const IPC_PATH = '/__mirel/ipc';
const EVENTS_PATH = '/__mirel/events';

function toBytes(data: ArrayBuffer | ArrayBufferView): Uint8Array {
  if (data instanceof Uint8Array) return data;
  if (ArrayBuffer.isView(data)) return new Uint8Array(data.buffer, data.byteOffset, data.byteLength);
  return new Uint8Array(data);
}

function isBinary(value: unknown): value is ArrayBuffer | ArrayBufferView {
  return (
    value instanceof ArrayBuffer ||
    ArrayBuffer.isView(value) ||
    Object.prototype.toString.call(value) === '[object ArrayBuffer]'
  );
}

// The window's channel unwraps replies: the value itself, a Uint8Array for
// bytes, and an Error with a `code` for a failure.
async function invokeDesktop(
  ipc: MirelIpc,
  command: string,
  args: Record<string, unknown>,
  bytes: Uint8Array | undefined,
): Promise<HostValue> {
  let reply: unknown;
  try {
    reply = await (bytes ? ipc.invoke(command, args, bytes) : ipc.invoke(command, args));
  } catch (err) {
    if (err instanceof HostCommandError) throw err;
    const code = (err as { code?: unknown } | null)?.code;
    throw new HostCommandError(
      typeof code === 'string' && code ? code : 'transport',
      err instanceof Error ? err.message : String(err),
    );
  }
  if (isBinary(reply)) return toBytes(reply);
  return reply ?? null;
}

async function invokeLoopback(
  command: string,
  args: Record<string, unknown>,
  bytes: Uint8Array | undefined,
): Promise<HostValue> {
  const init: RequestInit = bytes
    ? {
        method: 'POST',
        headers: {
          'Content-Type': 'application/octet-stream',
          'X-Mirel-Command': command,
          'X-Mirel-Args': encodeURIComponent(JSON.stringify(args)),
        },
        body: bytes as BodyInit,
      }
    : {
        method: 'POST',
        headers: { 'Content-Type': 'application/json' },
        body: JSON.stringify({ command, args }),
      };
  let res: Response;
  try {
    res = await fetch(IPC_PATH, { ...init, credentials: 'same-origin', cache: 'no-store' });
  } catch (err) {
    throw new HostCommandError('transport', err instanceof Error ? err.message : String(err));
  }
  if (res.status !== 200) {
    throw new HostCommandError('transport', `The host answered HTTP ${res.status}`);
  }
  if (res.headers.get('X-Mirel-Result') === 'bytes') {
    return new Uint8Array(await res.arrayBuffer());
  }
  let reply: unknown;
  try {
    reply = await res.json();
  } catch {
    throw new HostCommandError('transport', 'Malformed reply from the host');
  }
  return unwrapLoopbackReply(reply);
}

// The loopback server always answers { ok: true, value } or { ok: false, code, message }.
function unwrapLoopbackReply(reply: unknown): HostValue {
  const r = reply as { ok?: unknown; value?: unknown; code?: unknown; message?: unknown } | null;
  if (!r || typeof r !== 'object' || typeof r.ok !== 'boolean') {
    throw new HostCommandError('transport', 'Malformed reply from the host');
  }
  if (r.ok) return r.value ?? null;
  throw new HostCommandError(String(r.code ?? 'error'), String(r.message ?? 'Command failed'));
}

/**
 * Calls a host command. Resolves with the command's JSON value, or with a
 * Uint8Array when the command answers with raw bytes; rejects with
 * HostCommandError.
 */
export function invoke<T = HostValue>(
  command: string,
  args: Record<string, unknown> = {},
  bytes?: Uint8Array,
): Promise<T> {
  const ipc = typeof window !== 'undefined' ? window.__MIREL_IPC__ : undefined;
  const call = ipc ? invokeDesktop(ipc, command, args, bytes) : invokeLoopback(command, args, bytes);
  return call as Promise<T>;
}

export interface HostEvent<P = unknown> {
  event: string;
  id: number;
  payload: P;
}

export type UnlistenFn = () => Promise<void>;

// Subscribers by callback id, for this page only. The ids are random so that
// two pages served by one loopback server do not take each other's events.
const subscribers = new Map<number, (record: HostEvent) => void>();
let eventSource: EventSource | null = null;

function deliver(record: MirelEventRecord): void {
  const handler = subscribers.get(record.handler);
  if (handler) handler({ event: record.event, id: record.id, payload: record.payload });
}

function ensureDelivery(): void {
  if (typeof window === 'undefined') return;
  window.__MIREL_IPC_DELIVER__ = deliver;
  if (window.__MIREL_IPC__ || eventSource || typeof EventSource === 'undefined') return;
  eventSource = new EventSource(EVENTS_PATH, { withCredentials: true });
  eventSource.onmessage = (message: MessageEvent<string>) => {
    try {
      deliver(JSON.parse(message.data) as MirelEventRecord);
    } catch {
      // A record this page cannot read is not addressed to any of its handlers.
    }
  };
}

function newCallbackId(): number {
  const buf = new Uint32Array(1);
  let id = 0;
  while (id === 0 || subscribers.has(id)) {
    crypto.getRandomValues(buf);
    id = buf[0]! & 0x7fffffff;
  }
  return id;
}

/**
 * Subscribes to a host event (any target). Resolves, once the host has
 * registered the subscription, with the function that ends it.
 */
export async function listen<P = unknown>(event: string, handler: (event: HostEvent<P>) => void): Promise<UnlistenFn> {
  ensureDelivery();
  const callbackId = newCallbackId();
  subscribers.set(callbackId, handler as (record: HostEvent) => void);
  let eventId: number;
  try {
    eventId = await invoke<number>('plugin:event|listen', {
      event,
      target: { kind: 'Any' },
      handler: callbackId,
    });
  } catch (err) {
    subscribers.delete(callbackId);
    throw err;
  }
  let active = true;
  return async () => {
    if (!active) return;
    active = false;
    subscribers.delete(callbackId);
    await invoke('plugin:event|unlisten', { event, eventId });
  };
}
