// @vitest-environment node
import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';

import { describe, expect, it, vi } from 'vitest';

const ORIGIN = 'http://127.0.0.1:4000';
const SOURCE = readFileSync(fileURLToPath(new URL('../../public/sw.js', import.meta.url)), 'utf8');

interface FakeRequest {
  method: string;
  url: string;
  mode: string;
}

type Network = (url: string) => Promise<Response>;

// Runs the worker script against in-memory caches and a scripted network.
function startWorker(network: Network) {
  const listeners: Record<string, (event: unknown) => void> = {};
  const stores = new Map<string, Map<string, Response>>();
  const keyOf = (req: string | FakeRequest) => new URL(typeof req === 'string' ? req : req.url, ORIGIN).href;
  const fetchFn = vi.fn((req: string | FakeRequest) => network(keyOf(req)));
  const cacheOf = (store: Map<string, Response>) => ({
    match: (req: string | FakeRequest) => Promise.resolve(store.get(keyOf(req))?.clone()),
    put: (req: string | FakeRequest, res: Response) => {
      store.set(keyOf(req), res);
      return Promise.resolve();
    },
    add: async (url: string) => {
      const res = await network(keyOf(url));
      if (!res.ok) throw new TypeError('bad status');
      store.set(keyOf(url), res);
    },
  });
  const open = (name: string) => {
    if (!stores.has(name)) stores.set(name, new Map());
    return cacheOf(stores.get(name)!);
  };
  const caches = {
    open: (name: string) => Promise.resolve(open(name)),
    keys: () => Promise.resolve([...stores.keys()]),
    delete: (name: string) => Promise.resolve(stores.delete(name)),
    match: async (req: string | FakeRequest) => {
      for (const store of stores.values()) {
        const hit = store.get(keyOf(req));
        if (hit) return hit.clone();
      }
      return undefined;
    },
  };
  const self = {
    addEventListener: (name: string, fn: (event: unknown) => void) => (listeners[name] = fn),
    skipWaiting: vi.fn(),
    clients: { claim: vi.fn(async () => {}) },
    location: new URL(ORIGIN + '/sw.js'),
  };
  new Function('self', 'caches', 'fetch', SOURCE)(self, caches, fetchFn);

  async function lifecycle(name: 'install' | 'activate') {
    const waits: Promise<unknown>[] = [];
    listeners[name]!({ waitUntil: (p: Promise<unknown>) => waits.push(p) });
    await Promise.all(waits);
  }

  async function request(path: string, init: Partial<FakeRequest> = {}) {
    let answer: Promise<Response> | null = null;
    const waits: Promise<unknown>[] = [];
    const url = path.startsWith('http') ? path : ORIGIN + path;
    listeners.fetch!({
      request: { method: 'GET', mode: 'cors', url, ...init },
      respondWith: (p: Promise<Response>) => (answer = p),
      waitUntil: (p: Promise<unknown>) => waits.push(p),
    });
    const response = answer ? await answer : null;
    await Promise.all(waits);
    return response as Response | null;
  }

  const cached = (name: string, path: string) => stores.get(name)?.get(ORIGIN + path);
  return { self, stores, fetchFn, lifecycle, request, cached, open };
}

const ok = (body: string) => Promise.resolve(new Response(body));
const offline = () => Promise.reject(new TypeError('Failed to fetch'));

describe('offline worker', () => {
  it('precaches each entry on its own and takes over at once', async () => {
    const worker = startWorker((url) =>
      url.endsWith('/icon-512.png') ? Promise.resolve(new Response('', { status: 404 })) : ok(url),
    );
    await worker.lifecycle('install');
    expect(worker.self.skipWaiting).toHaveBeenCalled();
    expect([...worker.stores.get('mirel-shell-v1')!.keys()].sort()).toEqual(
      [ORIGIN + '/icon-192.png', ORIGIN + '/library', ORIGIN + '/manifest.webmanifest'].sort(),
    );
  });

  it('deletes every other cache on activation and claims the pages', async () => {
    const worker = startWorker(ok);
    worker.open('mirel-shell-v0');
    worker.open('mirel-shell-v1');
    await worker.lifecycle('activate');
    expect([...worker.stores.keys()]).toEqual(['mirel-shell-v1']);
    expect(worker.self.clients.claim).toHaveBeenCalled();
  });

  it.each([
    ['a POST', '/library', { method: 'POST' }],
    ['another origin', 'https://api.mirel.app/x', {}],
    ['a service path', '/api/audio?u=1', {}],
    ['the host channel', '/__mirel/events', {}],
  ])('leaves %s to the network', async (_name, path, init) => {
    const worker = startWorker(ok);
    expect(await worker.request(path, init)).toBeNull();
  });

  it('serves pages network first, then the stored page, then the shell', async () => {
    let online = true;
    const worker = startWorker((url) => (online ? ok('fresh ' + new URL(url).pathname) : offline()));
    const nav = { mode: 'navigate' };
    expect(await (await worker.request('/stats', nav))!.text()).toBe('fresh /stats');
    expect(await (await worker.request('/library', nav))!.text()).toBe('fresh /library');
    online = false;
    expect(await (await worker.request('/stats', nav))!.text()).toBe('fresh /stats');
    expect(await (await worker.request('/review', nav))!.text()).toBe('fresh /library');
  });

  it('answers an error when a page was never stored and the shell neither', async () => {
    const worker = startWorker(offline);
    const response = await worker.request('/review', { mode: 'navigate' });
    expect(response!.type).toBe('error');
  });

  it.each(['/_next/static/index-abc.js', '/frequency/es/freq.json.gz', '/sql-wasm-browser.wasm'])(
    'serves the immutable %s cache first',
    async (path) => {
      const worker = startWorker((url) => ok('v1 ' + url));
      await worker.request(path);
      expect(worker.cached('mirel-shell-v1', path)).toBeDefined();
      const again = await worker.request(path);
      expect(await again!.text()).toBe('v1 ' + ORIGIN + path);
      expect(worker.fetchFn).toHaveBeenCalledTimes(1);
    },
  );

  it('serves other files stale while revalidating', async () => {
    let version = 1;
    let online = true;
    const worker = startWorker(() => (online ? ok('v' + version) : offline()));
    expect(await (await worker.request('/manifest.webmanifest'))!.text()).toBe('v1');
    version = 2;
    expect(await (await worker.request('/manifest.webmanifest'))!.text()).toBe('v1');
    expect(await (await worker.request('/manifest.webmanifest'))!.text()).toBe('v2');
    online = false;
    expect(await (await worker.request('/manifest.webmanifest'))!.text()).toBe('v2');
  });
});
