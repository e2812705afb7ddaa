import { afterEach, describe, expect, it, vi } from 'vitest';

import { HostCommandError, invoke, listen } from './ipc';
import { asHostReply } from './test-channel';

afterEach(() => {
  delete window.__MIREL_IPC__;
  delete window.__MIREL_IPC_DELIVER__;
  vi.unstubAllGlobals();
});

function desktopIpc(reply: (command: string, args: Record<string, unknown>) => unknown) {
  const calls: { command: string; args: Record<string, unknown>; bytes?: Uint8Array }[] = [];
  window.__MIREL_IPC__ = {
    invoke: async (command, args, bytes) => {
      calls.push(bytes ? { command, args, bytes } : { command, args });
      return asHostReply(reply(command, args));
    },
  };
  return calls;
}

describe('invoke through the desktop window', () => {
  it('resolves with the value of a successful call', async () => {
    const calls = desktopIpc(() => ({ ok: true, value: { version: '1.1.0' } }));
    await expect(invoke('app.info')).resolves.toEqual({ version: '1.1.0' });
    expect(calls).toEqual([{ command: 'app.info', args: {} }]);
  });

  it('resolves with bytes for an ArrayBuffer reply and passes bytes on', async () => {
    const calls = desktopIpc(() => Uint8Array.of(1, 2, 0).buffer);
    const result = await invoke('plugin:http|fetch_read_body', { rid: 3 }, Uint8Array.of(9));
    expect(result).toEqual(Uint8Array.of(1, 2, 0));
    expect(calls[0]!.bytes).toEqual(Uint8Array.of(9));
  });

  it('rejects with the code and the exact message of a failure', async () => {
    desktopIpc((command) => ({
      ok: false,
      code: 'not_allowed',
      message: `Command ${command} not allowed by ACL`,
    }));
    const call = invoke('plugin:opener|open_path', { path: '/' });
    await expect(call).rejects.toBeInstanceOf(HostCommandError);
    await expect(call).rejects.toMatchObject({
      code: 'not_allowed',
      message: 'Command plugin:opener|open_path not allowed by ACL',
    });
  });
});

describe('invoke through a desktop channel that unwraps replies', () => {
  it.each([
    ['an object', { name: 'Mirel', version: '1.1.0' }],
    ['null', null],
    ['a list', ['mirel://auth-callback?code=1']],
    ['a number', 7],
  ])('resolves with %s as given', async (_name, value) => {
    window.__MIREL_IPC__ = { invoke: () => Promise.resolve(value) };
    await expect(invoke('x.y')).resolves.toEqual(value);
  });

  it('resolves with the bytes it gives', async () => {
    window.__MIREL_IPC__ = { invoke: () => Promise.resolve(Uint8Array.of(4, 1)) };
    await expect(invoke('plugin:http|fetch_read_body', { rid: 1 })).resolves.toEqual(Uint8Array.of(4, 1));
  });

  it('keeps the code and message of the Error it rejects with', async () => {
    window.__MIREL_IPC__ = {
      invoke: () =>
        Promise.reject(
          Object.assign(new Error('Command plugin:opener|open_path not allowed by ACL'), {
            code: 'not_allowed',
          }),
        ),
    };
    await expect(invoke('plugin:opener|open_path')).rejects.toMatchObject({
      name: 'HostCommandError',
      code: 'not_allowed',
      message: 'Command plugin:opener|open_path not allowed by ACL',
    });
  });
});

describe('invoke through the loopback server', () => {
  it('posts JSON without bytes', async () => {
    const fetchMock = vi.fn(() => Promise.resolve(Response.json({ ok: true, value: 42 })));
    vi.stubGlobal('fetch', fetchMock);
    await expect(invoke('app.answer', { q: 1 })).resolves.toBe(42);
    const [path, init] = fetchMock.mock.calls[0] as unknown as [string, RequestInit];
    expect(path).toBe('/__mirel/ipc');
    expect(init.method).toBe('POST');
    expect(JSON.parse(init.body as string)).toEqual({ command: 'app.answer', args: { q: 1 } });
  });

  it('posts raw bytes with the command and encoded arguments in headers', async () => {
    const fetchMock = vi.fn(() =>
      Promise.resolve(
        new Response(Uint8Array.of(7, 0), {
          headers: { 'Content-Type': 'application/octet-stream', 'X-Mirel-Result': 'bytes' },
        }),
      ),
    );
    vi.stubGlobal('fetch', fetchMock);
    const result = await invoke('plugin:http|fetch', { clientConfig: { url: 'é x' } }, Uint8Array.of(1));
    expect(result).toEqual(Uint8Array.of(7, 0));
    const [, init] = fetchMock.mock.calls[0] as unknown as [string, RequestInit];
    const headers = init.headers as Record<string, string>;
    expect(headers['X-Mirel-Command']).toBe('plugin:http|fetch');
    expect(JSON.parse(decodeURIComponent(headers['X-Mirel-Args']!))).toEqual({
      clientConfig: { url: 'é x' },
    });
    expect(init.body).toEqual(Uint8Array.of(1));
  });

  it('rejects when the server refuses the page', async () => {
    vi.stubGlobal('fetch', () => Promise.resolve(new Response('forbidden', { status: 403 })));
    await expect(invoke('app.info')).rejects.toMatchObject({ code: 'transport' });
  });

  it('rejects with the host failure', async () => {
    vi.stubGlobal('fetch', () =>
      Promise.resolve(Response.json({ ok: false, code: 'not_found', message: 'Command nope.x not found' })),
    );
    await expect(invoke('nope.x')).rejects.toThrow('Command nope.x not found');
  });
});

describe('listen', () => {
  it('subscribes with a callback id, delivers its records and unsubscribes', async () => {
    const calls = desktopIpc((command) => ({ ok: true, value: command === 'plugin:event|listen' ? 12 : null }));
    const seen: unknown[] = [];
    const unlisten = await listen('deep-link://new-url', (event) => seen.push(event.payload));

    const listenArgs = calls[0]!.args as { event: string; target: unknown; handler: number };
    expect(calls[0]!.command).toBe('plugin:event|listen');
    expect(listenArgs.event).toBe('deep-link://new-url');
    expect(listenArgs.target).toEqual({ kind: 'Any' });

    const deliver = window.__MIREL_IPC_DELIVER__!;
    deliver({ event: 'deep-link://new-url', id: 12, payload: ['mirel://a'], handler: listenArgs.handler });
    deliver({ event: 'deep-link://new-url', id: 13, payload: ['mirel://b'], handler: listenArgs.handler + 1 });
    expect(seen).toEqual([['mirel://a']]);

    await unlisten();
    expect(calls[1]).toEqual({
      command: 'plugin:event|unlisten',
      args: { event: 'deep-link://new-url', eventId: 12 },
    });
    deliver({ event: 'deep-link://new-url', id: 12, payload: ['mirel://c'], handler: listenArgs.handler });
    expect(seen).toHaveLength(1);
  });

  it('forgets the handler when the host refuses the subscription', async () => {
    desktopIpc(() => ({ ok: false, code: 'not_allowed', message: 'no' }));
    const handler = vi.fn();
    await expect(listen('x', handler)).rejects.toThrow('no');
  });
});
