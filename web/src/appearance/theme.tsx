// The light and dark appearance: the stored mode ("mirel.theme"), the
// appearance it resolves to, and the document's data-theme attribute.

import { createContext, useCallback, useContext, useEffect, useMemo, useState, type ReactNode } from 'react';

import { localSettings, type LocalSettings } from '../platform/local-settings';
import { hostSystemTheme, pageKnowsColorScheme, type SystemThemeSource } from './system-theme';

export type ThemeMode = 'system' | 'light' | 'dark';
export type ResolvedTheme = 'light' | 'dark';

export const THEME_KEY = 'mirel.theme';
const MODES: readonly ThemeMode[] = ['system', 'light', 'dark'];
const DARK_QUERY = '(prefers-color-scheme: dark)';

// Runs in the page head before anything is drawn, so the first frame already
// has the right colours. index.html carries this text verbatim.
export const THEME_INIT =
  "(function(){try{var p=window.__MIREL_PREFS__;var m=p&&typeof p['mirel.theme']==='string'?p['mirel.theme']:'system';" +
  "var d=m==='dark'||(m!=='light'&&window.matchMedia('(prefers-color-scheme: dark)').matches);" +
  "document.documentElement.setAttribute('data-theme',d?'dark':'light')}catch(e){}})();";

export interface ThemeValue {
  mode: ThemeMode;
  resolved: ResolvedTheme;
  setMode: (mode: ThemeMode) => void;
}

const ThemeContext = createContext<ThemeValue | null>(null);

function storedMode(storage: LocalSettings): ThemeMode {
  try {
    const value = storage.getItem(THEME_KEY);
    return MODES.includes(value as ThemeMode) ? (value as ThemeMode) : 'system';
  } catch {
    return 'system';
  }
}

function systemPrefersDark(): boolean {
  return typeof window.matchMedia === 'function' && window.matchMedia(DARK_QUERY).matches;
}

/**
 * `hostTheme` is where the system preference comes from when the page cannot
 * tell it itself (no "prefers-color-scheme"): the host by default.
 */
export function ThemeProvider({
  children,
  storage,
  hostTheme = hostSystemTheme,
}: {
  children: ReactNode;
  storage?: LocalSettings;
  hostTheme?: SystemThemeSource;
}) {
  const store = storage ?? localSettings();
  const [mode, setModeState] = useState<ThemeMode>(() => storedMode(store));
  const [systemDark, setSystemDark] = useState(systemPrefersDark);
  const [pageKnows] = useState(pageKnowsColorScheme);
  const [hostDark, setHostDark] = useState(false);

  useEffect(() => {
    if (mode !== 'system' || pageKnows) return undefined;
    let live = true;
    let heard = false;
    let stop: (() => void) | null = null;
    // Subscribe before asking, so that no change falls between the two.
    hostTheme
      .follow((theme) => {
        heard = true;
        if (live) setHostDark(theme === 'dark');
      })
      .then(
        (unsubscribe) => (live ? (stop = unsubscribe) : unsubscribe()),
        () => {},
      );
    hostTheme.current().then(
      (theme) => {
        if (live && !heard && theme) setHostDark(theme === 'dark');
      },
      () => {}, // unknown: light
    );
    return () => {
      live = false;
      stop?.();
    };
  }, [mode, pageKnows, hostTheme]);

  useEffect(() => {
    if (mode !== 'system' || typeof window.matchMedia !== 'function') return undefined;
    const query = window.matchMedia(DARK_QUERY);
    const onChange = () => setSystemDark(query.matches);
    onChange();
    query.addEventListener('change', onChange);
    return () => query.removeEventListener('change', onChange);
  }, [mode]);

  const systemIsDark = pageKnows ? systemDark : hostDark;
  const resolved: ResolvedTheme = mode === 'dark' || (mode === 'system' && systemIsDark) ? 'dark' : 'light';

  useEffect(() => {
    document.documentElement.setAttribute('data-theme', resolved);
  }, [resolved]);

  const setMode = useCallback(
    (next: ThemeMode) => {
      setModeState(next);
      try {
        store.setItem(THEME_KEY, next);
      } catch {
        // Storage that cannot be written leaves the choice for this page only.
      }
    },
    [store],
  );

  const value = useMemo(() => ({ mode, resolved, setMode }), [mode, resolved, setMode]);
  return <ThemeContext.Provider value={value}>{children}</ThemeContext.Provider>;
}

export function useTheme(): ThemeValue {
  const value = useContext(ThemeContext);
  if (!value) throw new Error('useTheme must be used within ThemeProvider');
  return value;
}

export const NEXT_MODE: Readonly<Record<ThemeMode, ThemeMode>> = {
  system: 'light',
  light: 'dark',
  dark: 'system',
};
