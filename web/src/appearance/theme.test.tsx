import { act, fireEvent, render, renderHook, screen } from '@testing-library/react';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import type { ReactNode } from 'react';
import { afterEach, describe, expect, it } from 'vitest';

import { I18nProvider } from '../i18n/I18nProvider';
import { createLocalSettings } from '../platform/local-settings';
import { THEME_INIT, THEME_KEY, ThemeProvider, useTheme } from './theme';
import { ThemeToggle } from './ThemeToggle';

// A system preference the test can change.
function fakeSystem(dark: boolean) {
  const listeners = new Set<() => void>();
  const query = {
    get matches() {
      return dark;
    },
    addEventListener: (_: string, l: () => void) => listeners.add(l),
    removeEventListener: (_: string, l: () => void) => listeners.delete(l),
  };
  window.matchMedia = (() => query) as unknown as typeof window.matchMedia;
  return (next: boolean) => {
    dark = next;
    for (const l of [...listeners]) l();
  };
}

// eslint-disable-next-line @typescript-eslint/unbound-method -- kept only to be put back, never called
const original = window.matchMedia;
afterEach(() => {
  window.matchMedia = original;
  document.documentElement.removeAttribute('data-theme');
  delete window.__MIREL_PREFS__;
});

const attr = () => document.documentElement.getAttribute('data-theme');

describe('ThemeProvider', () => {
  it('follows the system while the mode is "system", and not once it is "light"', () => {
    const setSystem = fakeSystem(false);
    const storage = createLocalSettings({}, () => Promise.resolve(null));
    const { result } = renderHook(() => useTheme(), {
      wrapper: ({ children }: { children: ReactNode }) => <ThemeProvider storage={storage}>{children}</ThemeProvider>,
    });
    expect(result.current.mode).toBe('system');
    expect(attr()).toBe('light');
    act(() => setSystem(true));
    expect(result.current.resolved).toBe('dark');
    expect(attr()).toBe('dark');

    act(() => result.current.setMode('light'));
    expect(storage.getItem(THEME_KEY)).toBe('light');
    act(() => setSystem(false));
    act(() => setSystem(true));
    expect(result.current.resolved).toBe('light');
    expect(attr()).toBe('light');
  });

  it('takes a stored mode and ignores an unknown one', () => {
    fakeSystem(false);
    for (const [stored, mode] of [
      ['dark', 'dark'],
      ['purple', 'system'],
    ] as const) {
      const storage = createLocalSettings({ [THEME_KEY]: stored }, () => Promise.resolve(null));
      const { result, unmount } = renderHook(() => useTheme(), {
        wrapper: ({ children }: { children: ReactNode }) => <ThemeProvider storage={storage}>{children}</ThemeProvider>,
      });
      expect(result.current.mode).toBe(mode);
      unmount();
    }
  });

  it('fails outside its provider', () => {
    expect(() => renderHook(() => useTheme())).toThrow('useTheme must be used within ThemeProvider');
  });
});

describe('ThemeToggle', () => {
  it('cycles system → light → dark → system', () => {
    fakeSystem(false);
    const storage = createLocalSettings({}, () => Promise.resolve(null));
    render(
      <I18nProvider initialLocale="en">
        <ThemeProvider storage={storage}>
          <ThemeToggle />
        </ThemeProvider>
      </I18nProvider>,
    );
    for (const [label, next] of [
      ['Theme: system', 'light'],
      ['Theme: light', 'dark'],
      ['Theme: dark', 'system'],
    ]) {
      fireEvent.click(screen.getByRole('button', { name: label }));
      expect(storage.getItem(THEME_KEY)).toBe(next);
    }
    expect(screen.getByRole('button', { name: 'Theme: system' })).toBeTruthy();
  });
});

describe('THEME_INIT', () => {
  it.each([
    [{}, false, 'light'],
    [{}, true, 'dark'],
    [{ [THEME_KEY]: 'light' }, true, 'light'],
    [{ [THEME_KEY]: 'dark' }, false, 'dark'],
    [undefined, true, 'dark'],
  ])('with prefs %j and a dark system %s sets %s', (prefs, dark, expected) => {
    fakeSystem(dark);
    window.__MIREL_PREFS__ = prefs;
    new Function(THEME_INIT)();
    expect(attr()).toBe(expected);
  });

  it('is the script in the page head, after the host script', () => {
    const html = readFileSync(join(process.cwd(), 'index.html'), 'utf8');
    const inline = html.indexOf(`<script>${THEME_INIT}</script>`);
    expect(inline).toBeGreaterThan(html.indexOf('<script src="/__mirel/host.js"></script>'));
    expect(inline).toBeLessThan(html.indexOf('</head>'));
  });
});
