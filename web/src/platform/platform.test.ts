import { afterEach, describe, expect, it, vi } from 'vitest';

import {
  apiBase,
  apiUrl,
  getAppPlatform,
  getOSPlatform,
  isDesktopHost,
  osPlatformFromUserAgent,
  storageDomain,
} from './platform';

afterEach(() => {
  delete window.__MIREL_CONFIG__;
  vi.unstubAllGlobals();
  vi.unstubAllEnvs();
});

describe('getOSPlatform', () => {
  const cases: [string, string][] = [
    ['Mozilla/5.0 (iPad; CPU OS 17_0 like Mac OS X) AppleWebKit', 'ipados'],
    ['Mozilla/5.0 (iPhone; CPU iPhone OS 17_0 like Mac OS X)', 'ios'],
    ['Mozilla/5.0 (iPod touch; CPU iPhone OS 12_0 like Mac OS X)', 'ios'],
    ['Mozilla/5.0 (Linux; Android 14; Pixel 8)', 'android'],
    ['Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7)', 'macos'],
    ['Mozilla/5.0 (compatible; Mac OS X)', 'macos'],
    ['Mozilla/5.0 (Windows NT 10.0; Win64; x64)', 'windows'],
    ['Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15', 'linux'],
    ['Mozilla/5.0 (X11; FreeBSD amd64)', 'unknown'],
    ['', 'unknown'],
  ];

  it.each(cases)('%s → %s', (userAgent, expected) => {
    expect(osPlatformFromUserAgent(userAgent)).toBe(expected);
    vi.stubGlobal('navigator', { userAgent });
    expect(getOSPlatform()).toBe(expected);
  });

  it('is unknown without a navigator', () => {
    vi.stubGlobal('navigator', undefined);
    expect(getOSPlatform()).toBe('unknown');
  });
});

describe('platform facts', () => {
  it('is always the desktop host', () => {
    expect(getAppPlatform()).toBe('desktop-host');
    expect(isDesktopHost()).toBe(true);
  });

  it('takes the API base from the host, else the build, else the default', () => {
    expect(apiBase()).toBe('https://api.mirel.app');
    vi.stubEnv('VITE_MIREL_API_BASE', 'https://build.example/');
    expect(apiBase()).toBe('https://build.example');
    window.__MIREL_CONFIG__ = { apiBase: 'https://host.example//' };
    expect(apiBase()).toBe('https://host.example/');
    expect(apiUrl('/api/audio?u=1')).toBe('https://host.example//api/audio?u=1');
  });

  it('takes the storage domain likewise', () => {
    expect(storageDomain()).toBe('objects.mirel.app');
    vi.stubEnv('VITE_MIREL_STORAGE_DOMAIN', 'build.files');
    expect(storageDomain()).toBe('build.files');
    window.__MIREL_CONFIG__ = { storageDomain: 'host.files' };
    expect(storageDomain()).toBe('host.files');
  });
});
