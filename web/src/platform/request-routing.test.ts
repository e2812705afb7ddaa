import { afterEach, describe, expect, it, vi } from 'vitest';

import { installRequestRouting, routedFetch, serviceRequestUrl } from './request-routing';

afterEach(() => {
  delete window.__MIREL_CONFIG__;
});

describe('serviceRequestUrl', () => {
  const cases: [string, unknown, string | null][] = [
    ['api path', '/api/ai/chat', 'https://api.mirel.app/api/ai/chat'],
    ['storage path', '/storage/upload', 'https://api.mirel.app/storage/upload'],
    ['sync path', '/sync/replicas', 'https://api.mirel.app/sync/replicas'],
    ['query kept', '/api/opds/proxy?url=a%2Fb', 'https://api.mirel.app/api/opds/proxy?url=a%2Fb'],
    ['no leading slash', 'api/x', null],
    ['prefix without slash', '/apix', null],
    ['bare /api', '/api', null],
    ['interface route', '/library', null],
    ['service origin, other path', 'https://api.mirel.app/other/path', 'https://api.mirel.app/other/path'],
    ['service origin, other port', 'https://api.mirel.app:8443/api/x', null],
    ['service origin, other scheme', 'http://api.mirel.app/api/x', null],
    [
      'storage sub-domain, upper case',
      'https://BUCKET.OBJECTS.MIREL.APP/k?sig=1',
      'https://BUCKET.OBJECTS.MIREL.APP/k?sig=1',
    ],
    ['bare storage domain', 'https://objects.mirel.app/k', null],
    ['look-alike storage domain', 'https://evilobjects.mirel.app/k', null],
    ['other origin', 'https://example.com/api/x', null],
    ['URL object', new URL('https://api.mirel.app/api/x'), null],
    ['Request object', new Request('https://api.mirel.app/api/x'), null],
  ];

  it.each(cases)('%s', (_name, target, expected) => {
    expect(serviceRequestUrl(target)).toBe(expected);
  });

  it('uses the host configuration, one trailing slash removed', () => {
    window.__MIREL_CONFIG__ = { apiBase: 'http://127.0.0.1:9000/', storageDomain: 'files.test' };
    expect(serviceRequestUrl('/api/health')).toBe('http://127.0.0.1:9000/api/health');
    expect(serviceRequestUrl('http://127.0.0.1:9000/x')).toBe('http://127.0.0.1:9000/x');
    expect(serviceRequestUrl('https://a.files.test/x')).toBe('https://a.files.test/x');
    expect(serviceRequestUrl('https://a.objects.mirel.app/x')).toBeNull();
  });
});

describe('routedFetch', () => {
  it('passes method, headers, body and signal to the bridge unchanged', async () => {
    const original = vi.fn(() => Promise.resolve(new Response('web view')));
    const bridged = vi.fn(() => Promise.resolve(new Response('bridge')));
    const call = routedFetch(original, bridged);
    const signal = new AbortController().signal;
    const init = { method: 'POST', headers: { 'X-A': '1' }, body: 'hi', signal };

    const res = await call('/api/ai/chat', init);

    expect(await res.text()).toBe('bridge');
    expect(bridged).toHaveBeenCalledWith('https://api.mirel.app/api/ai/chat', init);
    expect(original).not.toHaveBeenCalled();
  });

  it('leaves other targets to the web view', async () => {
    const original = vi.fn(() => Promise.resolve(new Response('web view')));
    const bridged = vi.fn(() => Promise.resolve(new Response('bridge')));
    const call = routedFetch(original, bridged);
    const request = new Request('https://api.mirel.app/api/x');

    await call('/library/data.json');
    await call(request);

    expect(original).toHaveBeenNthCalledWith(1, '/library/data.json', undefined);
    expect(original).toHaveBeenNthCalledWith(2, request, undefined);
    expect(bridged).not.toHaveBeenCalled();
  });

  it('surfaces a bridge failure without falling back', async () => {
    const original = vi.fn(() => Promise.resolve(new Response('web view')));
    const failure = new Error('url not allowed on the configured scope: x');
    const call = routedFetch(original, async () => Promise.reject(failure));
    await expect(call('/api/x')).rejects.toBe(failure);
    expect(original).not.toHaveBeenCalled();
  });
});

describe('installRequestRouting', () => {
  it('patches fetch once per page', () => {
    const fakeWindow = { fetch: vi.fn() };
    installRequestRouting(fakeWindow as unknown as Window);
    const patched = fakeWindow.fetch;
    installRequestRouting(fakeWindow as unknown as Window);
    expect(patched).not.toBe(undefined);
    expect(fakeWindow.fetch).toBe(patched);
  });

  it('hands non-service requests to the original fetch', async () => {
    const original = vi.fn(() => Promise.resolve(new Response('ok')));
    const fakeWindow = { fetch: original } as unknown as Window;
    installRequestRouting(fakeWindow);
    await fakeWindow.fetch('/__mirel/ipc', { method: 'POST' });
    expect(original).toHaveBeenCalledWith('/__mirel/ipc', { method: 'POST' });
  });
});
