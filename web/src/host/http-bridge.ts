// Requests that leave through the host's HTTP bridge instead of the web view's
// own networking, so that they are bound by the host's URL grant rather than
// the page's cross-origin rules. The result is an ordinary Response.

import { invoke as hostInvoke } from './ipc';

export type InvokeFn = (command: string, args?: Record<string, unknown>, bytes?: Uint8Array) => Promise<unknown>;

export interface ResponseHead {
  status: number;
  statusText: string;
  url: string;
  headers: [string, string][];
  rid: number;
}

export const CANCELLED_MESSAGE = 'Request cancelled';

/** Statuses whose responses carry no body; their body is never read. */
export const NULL_BODY_STATUSES: ReadonlySet<number> = new Set([101, 103, 204, 205, 304]);

// An AbortError, so that callers can tell their own cancellation from a failure.
function cancelled(): DOMException {
  return new DOMException(CANCELLED_MESSAGE, 'AbortError');
}

function ignore(): void {
  // A clean-up that failed has nothing left to clean.
}

function callerHeaders(init: RequestInit | undefined): [string, string][] {
  const given = init?.headers;
  if (!given) return [];
  if (given instanceof Headers) return [...given.entries()];
  if (Array.isArray(given)) return given.map(([name, value]) => [String(name), String(value)]);
  return Object.entries(given as Record<string, unknown>).map(([name, value]) => [name, String(value)]);
}

// The caller's headers come first and as given: the request constructor may
// drop names the web view reserves for itself, which the host may still send.
function collectHeaders(init: RequestInit | undefined, request: Request): [string, string][] {
  const headers = callerHeaders(init);
  const present = new Set(headers.map(([name]) => name.toLowerCase()));
  for (const [name, value] of request.headers) {
    if (!present.has(name.toLowerCase())) headers.push([name, value]);
  }
  return headers;
}

function buildResponse(body: ReadableStream<Uint8Array> | null, head: ResponseHead): Response {
  const headers = new Headers();
  for (const [name, value] of head.headers) {
    try {
      headers.append(name, value);
    } catch {
      // A header name the web view refuses in a response is not passed on.
    }
  }
  let response: Response;
  try {
    response = new Response(body, { status: head.status, statusText: head.statusText, headers });
  } catch {
    // Informational statuses cannot be constructed; report them all the same.
    response = new Response(body, { status: 200, statusText: head.statusText, headers });
    Object.defineProperty(response, 'status', { value: head.status });
    Object.defineProperty(response, 'ok', { value: head.status >= 200 && head.status < 300 });
  }
  return withUrl(response, head.url);
}

// A constructed Response has an empty url and its clones lose a defined one,
// so both are given the final URL of the head.
function withUrl(response: Response, url: string): Response {
  const clone = response.clone.bind(response);
  Object.defineProperty(response, 'url', { value: url });
  Object.defineProperty(response, 'clone', { value: () => withUrl(clone(), url) });
  return response;
}

function bodyStream(invoke: InvokeFn, bodyId: number, signal: AbortSignal | undefined): ReadableStream<Uint8Array> {
  let finished = false;
  let onAbort: () => void = ignore;
  const finish = () => {
    finished = true;
    signal?.removeEventListener('abort', onAbort);
  };
  const release = () => {
    invoke('plugin:http|fetch_cancel_body', { rid: bodyId }).catch(ignore);
  };
  return new ReadableStream<Uint8Array>(
    {
      start(controller) {
        onAbort = () => {
          if (finished) return;
          finish();
          release();
          controller.error(cancelled());
        };
        signal?.addEventListener('abort', onAbort, { once: true });
      },
      async pull(controller) {
        let chunk: Uint8Array;
        try {
          chunk = (await invoke('plugin:http|fetch_read_body', { rid: bodyId })) as Uint8Array;
        } catch (err) {
          if (finished) return;
          finish();
          release();
          controller.error(err);
          return;
        }
        if (finished) return;
        const data = chunk.subarray(0, Math.max(0, chunk.length - 1));
        if (chunk.length === 0 || chunk[chunk.length - 1] === 1) {
          finish();
          if (data.length > 0) controller.enqueue(data);
          controller.close();
          return;
        }
        controller.enqueue(data);
      },
      cancel() {
        if (finished) return;
        finish();
        release();
      },
    },
    // Read only on demand: a body the caller never reads is never fetched.
    { highWaterMark: 0 },
  );
}

/**
 * Performs one request through the host's bridge; the signature is that of
 * the standard request call. The target must already be an absolute URL.
 */
export async function bridgedFetch(
  input: string | URL | Request,
  init?: RequestInit,
  invoke: InvokeFn = hostInvoke,
): Promise<Response> {
  const signal = init?.signal ?? (input instanceof Request ? input.signal : undefined) ?? undefined;
  if (signal?.aborted) throw cancelled();

  const request = new Request(input, init);
  const buffer = new Uint8Array(await request.arrayBuffer());
  const clientConfig = {
    method: request.method,
    url: request.url,
    headers: collectHeaders(init, request),
    data: null,
  };
  if (signal?.aborted) throw cancelled();

  const rid = (await invoke('plugin:http|fetch', { clientConfig }, buffer.length > 0 ? buffer : undefined)) as number;
  const cancelRequest = () => {
    invoke('plugin:http|fetch_cancel', { rid }).catch(ignore);
  };
  if (signal?.aborted) {
    cancelRequest();
    throw cancelled();
  }

  let head: ResponseHead;
  let onAbort: () => void = ignore;
  try {
    head = await new Promise<ResponseHead>((resolve, reject) => {
      let abandoned = false;
      onAbort = () => {
        abandoned = true;
        cancelRequest();
        reject(cancelled());
      };
      signal?.addEventListener('abort', onAbort, { once: true });
      (invoke('plugin:http|fetch_send', { rid }) as Promise<ResponseHead>).then((h) => {
        // A head that arrives after the caller gave up still holds a body id.
        if (abandoned) invoke('plugin:http|fetch_cancel_body', { rid: h.rid }).catch(ignore);
        resolve(h);
      }, reject);
    });
  } finally {
    signal?.removeEventListener('abort', onAbort);
  }
  if (signal?.aborted) {
    invoke('plugin:http|fetch_cancel_body', { rid: head.rid }).catch(ignore);
    throw cancelled();
  }

  if (NULL_BODY_STATUSES.has(head.status)) {
    invoke('plugin:http|fetch_cancel_body', { rid: head.rid }).catch(ignore);
    return buildResponse(null, head);
  }
  return buildResponse(bodyStream(invoke, head.rid, signal), head);
}
