// The interface language for the whole page: which language is chosen, its
// message table, and the document's language and writing direction.

import { createContext, useCallback, useContext, useEffect, useMemo, useRef, useState, type ReactNode } from 'react';

import { ensureScatteredMigrated } from '../settings/one-time-moves';
import { loadSettings, updateSettings } from '../settings/settings-store';
import { EAGER_CATALOG, loadCatalog } from './catalogues';
import { DEFAULT_LOCALE, LOCALES, isRtlLang, normalizeRequested, resolveLocale, type Locale } from './locales';
import { translate, type Catalogue, type MessageValues } from './translate';

export { isRtlLang } from './locales';

export interface I18nValue {
  locale: Locale;
  setLocale: (code: string) => void;
  t: (id: string, values?: MessageValues) => string;
}

const I18nContext = createContext<I18nValue | null>(null);

export function chooseLocale(requested: string): Locale {
  return resolveLocale<Locale>(normalizeRequested(requested), LOCALES, DEFAULT_LOCALE);
}

function preferredLanguage(): string {
  return typeof navigator !== 'undefined' ? navigator.language : '';
}

/** The language the page starts in: the stored choice, else the web view's preferred language. */
export async function startingLocale(): Promise<Locale> {
  await ensureScatteredMigrated();
  const record = await loadSettings();
  const stored = typeof record?.locale === 'string' ? record.locale : '';
  return chooseLocale(stored || preferredLanguage());
}

/**
 * `initialLocale` fixes the starting language (tests, embedding); without it
 * the page starts in English and switches once the settings record is read.
 */
export function I18nProvider({ children, initialLocale }: { children: ReactNode; initialLocale?: string }) {
  const [locale, setLocaleState] = useState<Locale>(() =>
    initialLocale === undefined ? DEFAULT_LOCALE : chooseLocale(initialLocale),
  );
  const [catalogues, setCatalogues] = useState<Readonly<Record<string, Catalogue | undefined>>>(EAGER_CATALOG);
  // A choice made while the stored one is still being read wins over it.
  const chosen = useRef(initialLocale !== undefined);

  useEffect(() => {
    if (chosen.current) return;
    let current = true;
    startingLocale().then(
      (code) => {
        if (current && !chosen.current) setLocaleState(code);
      },
      () => {}, // an unreadable record leaves English
    );
    return () => {
      current = false;
    };
  }, []);

  useEffect(() => {
    if (catalogues[locale]) return;
    loadCatalog(locale).then(
      (table) => setCatalogues((prev) => (prev[locale] ? prev : { ...prev, [locale]: table })),
      () => {}, // texts stay in English; choosing the language again retries
    );
  }, [locale, catalogues]);

  useEffect(() => {
    const root = document.documentElement;
    root.lang = locale;
    root.dir = isRtlLang(locale) ? 'rtl' : 'ltr';
  }, [locale]);

  const setLocale = useCallback((code: string) => {
    const next = chooseLocale(code);
    chosen.current = true;
    setLocaleState(next);
    updateSettings({ locale: next }).catch(() => {});
  }, []);
  const t = useCallback(
    (id: string, values?: MessageValues) => translate(catalogues, locale, DEFAULT_LOCALE, id, values),
    [catalogues, locale],
  );
  const value = useMemo(() => ({ locale, setLocale, t }), [locale, setLocale, t]);
  return <I18nContext.Provider value={value}>{children}</I18nContext.Provider>;
}

export function useI18n(): I18nValue {
  const value = useContext(I18nContext);
  if (!value) throw new Error('useI18n must be used within I18nProvider');
  return value;
}
