import { act, renderHook } from '@testing-library/react';
import type { ReactNode } from 'react';
import { afterEach, describe, expect, it } from 'vitest';

import { fakeDesktopChannel } from '../host/test-channel';
import { createLocalSettings } from '../platform/local-settings';
import {
  hostSystemTheme,
  pageKnowsColorScheme,
  SYSTEM_THEME_EVENT,
  type SystemTheme,
  type SystemThemeSource,
} from './system-theme';
import { THEME_KEY, ThemeProvider, useTheme } from './theme';

// eslint-disable-next-line @typescript-eslint/unbound-method -- kept only to be put back, never called
const original = window.matchMedia;
afterEach(() => {
  window.matchMedia = original;
  delete window.__MIREL_IPC__;
  document.documentElement.removeAttribute('data-theme');
});

// A host whose preference the test changes.
function fakeHost(initial: SystemTheme | null) {
  const listeners = new Set<(theme: SystemTheme) => void>();
  const source: SystemThemeSource = {
    current: () => Promise.resolve(initial),
    follow: async (onChange) => {
      listeners.add(onChange);
      return () => listeners.delete(onChange);
    },
  };
  const change = (theme: SystemTheme) => {
    for (const l of [...listeners]) l(theme);
  };
  return { source, change, listeners };
}

function renderTheme(source: SystemThemeSource, stored: Record<string, string> = {}) {
  const storage = createLocalSettings(stored, () => Promise.resolve(null));
  return renderHook(() => useTheme(), {
    wrapper: ({ children }: { children: ReactNode }) => (
      <ThemeProvider storage={storage} hostTheme={source}>
        {children}
      </ThemeProvider>
    ),
  });
}

const attr = () => document.documentElement.getAttribute('data-theme');

describe('ThemeProvider without prefers-color-scheme in the page', () => {
  it('takes the host preference and follows its changes', async () => {
    window.matchMedia = undefined as unknown as typeof window.matchMedia;
    const host = fakeHost('dark');
    const { result } = renderTheme(host.source);
    await act(async () => {});
    expect(result.current.resolved).toBe('dark');
    expect(attr()).toBe('dark');
    act(() => host.change('light'));
    expect(result.current.resolved).toBe('light');
    act(() => host.change('dark'));
    expect(attr()).toBe('dark');
  });

  it('does not follow the host while the mode is "light", and stops listening', async () => {
    window.matchMedia = undefined as unknown as typeof window.matchMedia;
    const host = fakeHost('dark');
    const { result } = renderTheme(host.source, { [THEME_KEY]: 'light' });
    await act(async () => {});
    expect(host.listeners.size).toBe(0);
    act(() => host.change('dark'));
    expect(result.current.resolved).toBe('light');
  });

  it('is light when the host does not know', async () => {
    window.matchMedia = undefined as unknown as typeof window.matchMedia;
    const { result } = renderTheme(fakeHost(null).source);
    await act(async () => {});
    expect(result.current.resolved).toBe('light');
  });

  it('leaves the host alone when the page can tell', async () => {
    const query = {
      matches: false,
      media: '(prefers-color-scheme: dark)',
      addEventListener: () => {},
      removeEventListener: () => {},
    };
    window.matchMedia = (() => query) as unknown as typeof window.matchMedia;
    const host = fakeHost('dark');
    const { result } = renderTheme(host.source);
    await act(async () => {});
    expect(host.listeners.size).toBe(0);
    expect(result.current.resolved).toBe('light');
  });
});

describe('pageKnowsColorScheme', () => {
  it.each([
    ['a supported query', () => ({ media: '(prefers-color-scheme: dark)', matches: false }), true],
    ['an unsupported query', () => ({ media: 'not all', matches: false }), false],
    ['no matchMedia', undefined, false],
  ])('%s', (_name, matchMedia, known) => {
    window.matchMedia = matchMedia as unknown as typeof window.matchMedia;
    expect(pageKnowsColorScheme()).toBe(known);
  });
});

describe('hostSystemTheme', () => {
  it('asks the window and hears the change event', async () => {
    let handler = 0;
    window.__MIREL_IPC__ = fakeDesktopChannel((command, args) => {
      if (command === 'plugin:window|theme') return { ok: true, value: 'dark' };
      if (command === 'plugin:event|listen') {
        expect(args.event).toBe(SYSTEM_THEME_EVENT);
        handler = args.handler as number;
        return { ok: true, value: 7 };
      }
      return { ok: true, value: null };
    });
    await expect(hostSystemTheme.current()).resolves.toBe('dark');
    const seen: SystemTheme[] = [];
    const stop = await hostSystemTheme.follow((theme) => seen.push(theme));
    const deliver = window.__MIREL_IPC_DELIVER__!;
    deliver({ event: SYSTEM_THEME_EVENT, id: 7, handler, payload: 'light' });
    deliver({ event: SYSTEM_THEME_EVENT, id: 7, handler, payload: 'sepia' });
    stop();
    deliver({ event: SYSTEM_THEME_EVENT, id: 7, handler, payload: 'dark' });
    expect(seen).toEqual(['light']);
  });

  it('answers null for an answer that is not a theme', async () => {
    window.__MIREL_IPC__ = fakeDesktopChannel(() => ({ ok: true, value: { version: '1' } }));
    await expect(hostSystemTheme.current()).resolves.toBeNull();
  });
});
