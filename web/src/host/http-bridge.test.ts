import { describe, expect, it, vi } from 'vitest';

import { bridgedFetch, type ResponseHead } from './http-bridge';

interface Call {
  command: string;
  args: Record<string, unknown>;
  bytes?: Uint8Array;
}

// A host that answers the bridge commands from a script of body chunks.
function fakeHost(options: {
  head?: Partial<ResponseHead>;
  chunks?: Uint8Array[];
  failRead?: Error;
  send?: () => Promise<ResponseHead>;
}) {
  const calls: Call[] = [];
  const chunks = [...(options.chunks ?? [])];
  const head: ResponseHead = {
    status: 200,
    statusText: 'OK',
    url: 'https://api.mirel.app/api/x',
    headers: [['content-type', 'text/plain']],
    rid: 77,
    ...options.head,
  };
  const invoke = async (command: string, args: Record<string, unknown> = {}, bytes?: Uint8Array) => {
    calls.push(bytes ? { command, args, bytes } : { command, args });
    switch (command) {
      case 'plugin:http|fetch':
        return 5;
      case 'plugin:http|fetch_send':
        return options.send ? options.send() : head;
      case 'plugin:http|fetch_read_body':
        if (options.failRead) throw options.failRead;
        return chunks.shift() ?? Uint8Array.of(1);
      default:
        return null;
    }
  };
  const commands = () => calls.map((c) => c.command);
  return { invoke, calls, commands };
}

const withFlag = (text: string) => Uint8Array.from([...new TextEncoder().encode(text), 0]);

describe('bridgedFetch', () => {
  it('answers 204 without a body and never reads one', async () => {
    const host = fakeHost({ head: { status: 204, statusText: 'No Content' } });
    const res = await bridgedFetch('https://api.mirel.app/api/x', undefined, host.invoke);
    expect(res.status).toBe(204);
    expect(res.body).toBeNull();
    expect(host.commands()).not.toContain('plugin:http|fetch_read_body');
  });

  it('reads a one-chunk body in two reads', async () => {
    const host = fakeHost({ chunks: [withFlag('hello')] });
    const res = await bridgedFetch('https://api.mirel.app/api/x', undefined, host.invoke);
    expect(await res.text()).toBe('hello');
    expect(host.commands().filter((c) => c === 'plugin:http|fetch_read_body')).toHaveLength(2);
    expect(host.commands()).not.toContain('plugin:http|fetch_cancel_body');
  });

  it('joins several chunks in order', async () => {
    const host = fakeHost({ chunks: [withFlag('{"status":'), withFlag('"ok"}')] });
    const res = await bridgedFetch('https://api.mirel.app/api/health', undefined, host.invoke);
    expect(await res.json()).toEqual({ status: 'ok' });
  });

  it('releases the body id when cancelled after the head, with no further read', async () => {
    const host = fakeHost({ chunks: [withFlag('never read')] });
    const controller = new AbortController();
    const res = await bridgedFetch('https://api.mirel.app/api/x', { signal: controller.signal }, host.invoke);
    controller.abort();
    await expect(res.text()).rejects.toThrow('Request cancelled');
    expect(host.commands()).toContain('plugin:http|fetch_cancel_body');
    expect(host.calls.find((c) => c.command === 'plugin:http|fetch_cancel_body')?.args).toEqual({
      rid: 77,
    });
    expect(host.commands()).not.toContain('plugin:http|fetch_read_body');
  });

  it('releases the body id when the reader cancels the stream', async () => {
    const host = fakeHost({ chunks: [withFlag('a'), withFlag('b')] });
    const res = await bridgedFetch('https://api.mirel.app/api/x', undefined, host.invoke);
    const reader = res.body!.getReader();
    await reader.read();
    await reader.cancel();
    expect(host.commands().filter((c) => c === 'plugin:http|fetch_read_body')).toHaveLength(1);
    expect(host.commands().at(-1)).toBe('plugin:http|fetch_cancel_body');
  });

  it('puts the stream in error and releases the body on a failed read', async () => {
    const host = fakeHost({ failRead: new Error('connection reset') });
    const res = await bridgedFetch('https://api.mirel.app/api/x', undefined, host.invoke);
    await expect(res.text()).rejects.toThrow('connection reset');
    expect(host.commands()).toContain('plugin:http|fetch_cancel_body');
  });

  it('sends an empty POST with data null and no bytes', async () => {
    const host = fakeHost({ head: { status: 204 } });
    await bridgedFetch('https://api.mirel.app/api/x', { method: 'POST' }, host.invoke);
    const fetchCall = host.calls[0]!;
    expect(fetchCall.command).toBe('plugin:http|fetch');
    expect(fetchCall.bytes).toBeUndefined();
    expect((fetchCall.args.clientConfig as { data: unknown }).data).toBeNull();
  });

  it('sends the body as raw bytes and the caller headers first', async () => {
    const host = fakeHost({ head: { status: 204 } });
    await bridgedFetch(
      'https://api.mirel.app/api/ai/chat',
      {
        method: 'POST',
        headers: [
          ['Authorization', 'Bearer t'],
          ['X-Count', '2'],
        ],
        body: 'héllo',
      },
      host.invoke,
    );
    const fetchCall = host.calls[0]!;
    expect(new TextDecoder().decode(fetchCall.bytes)).toBe('héllo');
    expect(fetchCall.args.clientConfig).toEqual({
      method: 'POST',
      url: 'https://api.mirel.app/api/ai/chat',
      headers: [
        ['Authorization', 'Bearer t'],
        ['X-Count', '2'],
        ['content-type', 'text/plain;charset=UTF-8'],
      ],
      data: null,
    });
  });

  it('never calls the host when the signal has already fired', async () => {
    const host = fakeHost({});
    const controller = new AbortController();
    controller.abort();
    const call = bridgedFetch('https://api.mirel.app/api/x', { signal: controller.signal }, host.invoke);
    await expect(call).rejects.toThrow('Request cancelled');
    await expect(call).rejects.toMatchObject({ name: 'AbortError' });
    expect(host.calls).toEqual([]);
  });

  it('cancels the request when the signal fires while waiting for the head', async () => {
    const controller = new AbortController();
    let release: (head: ResponseHead) => void = () => {};
    const host = fakeHost({ send: () => new Promise((resolve) => (release = resolve)) });
    const call = bridgedFetch('https://api.mirel.app/api/x', { signal: controller.signal }, host.invoke);
    await vi.waitFor(() => expect(host.commands()).toContain('plugin:http|fetch_send'));
    controller.abort();
    await expect(call).rejects.toThrow('Request cancelled');
    expect(host.calls.find((c) => c.command === 'plugin:http|fetch_cancel')?.args).toEqual({ rid: 5 });
    // The head arriving late still has its body released.
    release({ status: 200, statusText: 'OK', url: 'u', headers: [], rid: 9 });
    await vi.waitFor(() =>
      expect(host.calls.find((c) => c.command === 'plugin:http|fetch_cancel_body')?.args).toEqual({ rid: 9 }),
    );
  });

  it('reports the head: status, reason, final url and headers, also on a copy', async () => {
    const host = fakeHost({
      head: {
        status: 201,
        statusText: 'Created',
        url: 'https://api.mirel.app/final',
        headers: [
          ['x-one', 'a'],
          ['x-one', 'b'],
          ['content-type', 'application/json'],
        ],
      },
      chunks: [withFlag('{}')],
    });
    const res = await bridgedFetch('https://api.mirel.app/api/x', undefined, host.invoke);
    expect(res.status).toBe(201);
    expect(res.statusText).toBe('Created');
    expect(res.url).toBe('https://api.mirel.app/final');
    expect(res.headers.get('x-one')).toBe('a, b');
    const copy = res.clone();
    expect(copy.url).toBe('https://api.mirel.app/final');
    expect(copy.headers.get('content-type')).toBe('application/json');
  });

  it('fails with the host error when the head cannot be had', async () => {
    const host = fakeHost({ send: () => Promise.reject(new Error('error sending request')) });
    await expect(bridgedFetch('https://api.mirel.app/api/x', undefined, host.invoke)).rejects.toThrow(
      'error sending request',
    );
  });
});
