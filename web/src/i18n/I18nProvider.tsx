// The interface language for the whole page.

import { createContext, useCallback, useContext, useEffect, useMemo, useState, type ReactNode } from 'react';

import { DEFAULT_LOCALE, LOCALES, normalizeRequested, resolveLocale, type Locale } from './locales';
import en from './messages/en';
import { translate, type Catalogues, type MessageValues } from './translate';

// Built into the bundle; the other languages' catalogues are loaded on first
// use once they exist.
const CATALOGUES: Catalogues = { en };

// Interface languages written right to left.
const RTL_LOCALES: ReadonlySet<Locale> = new Set<Locale>(['ar', 'he']);

export interface I18nValue {
  locale: Locale;
  setLocale(code: string): void;
  t(id: string, values?: MessageValues): string;
}

const I18nContext = createContext<I18nValue | null>(null);

export function chooseLocale(requested: string): Locale {
  return resolveLocale<Locale>(normalizeRequested(requested), LOCALES, DEFAULT_LOCALE);
}

function preferredLanguage(): string {
  return typeof navigator !== 'undefined' ? (navigator.language ?? '') : '';
}

export function I18nProvider({ children, initialLocale }: { children: ReactNode; initialLocale?: string }) {
  // The stored choice of the settings record takes precedence once settings exist.
  const [locale, setLocaleState] = useState<Locale>(() => chooseLocale(initialLocale ?? preferredLanguage()));

  useEffect(() => {
    const root = document.documentElement;
    root.lang = locale;
    root.dir = RTL_LOCALES.has(locale) ? 'rtl' : 'ltr';
  }, [locale]);

  const setLocale = useCallback((code: string) => setLocaleState(chooseLocale(code)), []);
  const t = useCallback(
    (id: string, values?: MessageValues) => translate(CATALOGUES, locale, DEFAULT_LOCALE, id, values),
    [locale],
  );
  const value = useMemo(() => ({ locale, setLocale, t }), [locale, setLocale, t]);
  return <I18nContext.Provider value={value}>{children}</I18nContext.Provider>;
}

export function useI18n(): I18nValue {
  const value = useContext(I18nContext);
  if (!value) throw new Error('useI18n must be used within I18nProvider');
  return value;
}
