import { afterEach, describe, expect, it } from 'vitest';

import { getCurrent, onOpenUrl } from './deep-link';
import { openKeyValueStore } from './key-value-store';
import { fakeDesktopChannel } from './test-channel';

afterEach(() => {
  delete window.__MIREL_IPC__;
});

// A host with one store file held in memory.
function fakeStoreHost(options: { failLoads?: number } = {}) {
  const data = new Map<string, unknown>();
  const calls: string[] = [];
  let failLoads = options.failLoads ?? 0;
  window.__MIREL_IPC__ = fakeDesktopChannel((command, args) => {
    calls.push(command);
    const a = args as { key: string; value: unknown; path: string };
    switch (command) {
      case 'plugin:store|load':
        if (failLoads-- > 0) return { ok: false, code: 'io', message: 'disk busy' };
        return { ok: true, value: 4 };
      case 'plugin:store|get':
        return { ok: true, value: [data.get(a.key) ?? null, data.has(a.key)] };
      case 'plugin:store|set':
        data.set(a.key, a.value);
        return { ok: true, value: null };
      case 'plugin:store|delete':
        return { ok: true, value: data.delete(a.key) };
      default:
        return { ok: true, value: null };
    }
  });
  return { data, calls };
}

describe('key-value store', () => {
  it('opens the file once, saves after every change and reads absent keys as null', async () => {
    const host = fakeStoreHost();
    const store = openKeyValueStore('test-a.json');
    await Promise.all([store.getItem('session'), store.getItem('other')]);
    await store.setItem('session', { token: 't' });
    expect(await store.getItem('session')).toEqual({ token: 't' });
    await store.removeItem('session');
    expect(await store.getItem('session')).toBeNull();
    expect(host.calls.filter((c) => c === 'plugin:store|load')).toHaveLength(1);
    expect(host.calls.filter((c) => c === 'plugin:store|save')).toHaveLength(2);
    expect(host.calls.indexOf('plugin:store|save')).toBe(host.calls.indexOf('plugin:store|set') + 1);
  });

  it('retries the open after a failed one', async () => {
    const host = fakeStoreHost({ failLoads: 1 });
    const store = openKeyValueStore('test-b.json');
    await expect(store.getItem('k')).rejects.toThrow('disk busy');
    await expect(store.getItem('k')).resolves.toBeNull();
    expect(host.calls.filter((c) => c === 'plugin:store|load')).toHaveLength(2);
  });
});

describe('deep links', () => {
  it('reads the current links, or null', async () => {
    let links: unknown = null;
    window.__MIREL_IPC__ = fakeDesktopChannel(() => links);
    await expect(getCurrent()).resolves.toBeNull();
    links = ['mirel://auth-callback?code=1'];
    await expect(getCurrent()).resolves.toEqual(['mirel://auth-callback?code=1']);
  });

  it('hands each forwarded list to the handler', async () => {
    let handlerId = 0;
    window.__MIREL_IPC__ = fakeDesktopChannel((command, args) => {
      if (command === 'plugin:event|listen') handlerId = (args as { handler: number }).handler;
      return 1;
    });
    const received: string[][] = [];
    await onOpenUrl((urls) => received.push(urls));
    window.__MIREL_IPC_DELIVER__!({
      event: 'deep-link://new-url',
      id: 1,
      payload: ['mirel://auth-callback?code=2'],
      handler: handlerId,
    });
    expect(received).toEqual([['mirel://auth-callback?code=2']]);
  });
});
