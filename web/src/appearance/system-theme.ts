// The desktop's light or dark preference as the host reports it, for pages
// whose web view cannot answer "prefers-color-scheme" itself.

import { invoke, listen } from '../host/ipc';

export type SystemTheme = 'light' | 'dark';

/** The host event that carries each change, with "light" or "dark" as its payload. */
export const SYSTEM_THEME_EVENT = 'mirel:system-theme';

export interface SystemThemeSource {
  /** The preference now, or null when it is not known. */
  current(): Promise<SystemTheme | null>;
  /** Calls `onChange` on every change; resolves with the function that stops it. */
  follow(onChange: (theme: SystemTheme) => void): Promise<() => void>;
}

function asTheme(value: unknown): SystemTheme | null {
  return value === 'light' || value === 'dark' ? value : null;
}

export const hostSystemTheme: SystemThemeSource = {
  async current() {
    return asTheme(await invoke('plugin:window|theme'));
  },
  async follow(onChange) {
    const stop = await listen(SYSTEM_THEME_EVENT, (event) => {
      const theme = asTheme(event.payload);
      if (theme) onChange(theme);
    });
    return () => {
      stop().catch(() => {});
    };
  },
};

/** Whether the page itself can tell the system's colour scheme. */
export function pageKnowsColorScheme(): boolean {
  if (typeof window === 'undefined' || typeof window.matchMedia !== 'function') return false;
  // An unsupported media feature parses to "not all".
  return window.matchMedia('(prefers-color-scheme: dark)').media !== 'not all';
}
