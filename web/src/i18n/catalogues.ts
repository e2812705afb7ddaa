// Where each language's messages come from. Every feature area keeps its own
// catalogue per language under catalogues/<area>/<locale>.json; a language's
// table is all of its areas merged. English (the reference) and Simplified
// Chinese ship in the bundle; every other language is fetched the first time
// it is chosen, so a page in one language does not carry the other thirty.

import { LOCALES, type Locale } from './locales';
import en from './messages/en';
import type { Catalogue } from './translate';

const zhAreas = import.meta.glob<Catalogue>('./catalogues/*/zh.json', { eager: true, import: 'default' });

/** The tables in the bundle from the start. */
export const EAGER_CATALOG: Readonly<Partial<Record<Locale, Catalogue>>> = {
  en,
  zh: mergeAreas(Object.values(zhAreas)),
};

type AreaLoader = () => Promise<unknown>;

const lazyAreas = import.meta.glob(
  [
    './catalogues/*/*.json',
    '!./catalogues/*/en.json',
    '!./catalogues/*/zh.json',
    '!./catalogues/*/same-as-english.json',
  ],
  { import: 'default' },
);

// The locale named by a catalogue's path, e.g. "./catalogues/shell/zh-Hant.json".
function localeOfPath(path: string): string {
  const file = path.slice(path.lastIndexOf('/') + 1);
  return file.slice(0, -'.json'.length);
}

/** The loaders of every area's catalogue for each lazily loaded language. */
export function groupLoaders(loaders: Readonly<Record<string, AreaLoader>>): Map<string, AreaLoader[]> {
  const known = new Set<string>(LOCALES);
  const byLocale = new Map<string, AreaLoader[]>();
  for (const [path, load] of Object.entries(loaders)) {
    const locale = localeOfPath(path);
    if (!known.has(locale)) continue;
    const list = byLocale.get(locale) ?? [];
    list.push(load);
    byLocale.set(locale, list);
  }
  return byLocale;
}

// Only string entries count: a damaged file must not put objects or numbers
// where the interface expects text.
function mergeAreas(areas: readonly unknown[]): Catalogue {
  const merged: Record<string, string> = {};
  for (const area of areas) {
    if (!area || typeof area !== 'object' || Array.isArray(area)) continue;
    for (const [id, text] of Object.entries(area as Record<string, unknown>)) {
      if (typeof text === 'string') merged[id] = text;
    }
  }
  return merged;
}

/**
 * Loads every area of `locale` and merges them. An area that fails to load is
 * left out (its messages fall back to English); the promise rejects only
 * when nothing at all could be loaded.
 */
export async function loadAreas(loaders: readonly AreaLoader[]): Promise<Catalogue> {
  const results = await Promise.allSettled(loaders.map((load) => load()));
  const loaded = results.flatMap((r) => (r.status === 'fulfilled' ? [r.value] : []));
  if (loaders.length > 0 && loaded.length === 0) {
    const first = results.find((r): r is PromiseRejectedResult => r.status === 'rejected');
    throw first?.reason ?? new Error('no catalogue could be loaded');
  }
  return mergeAreas(loaded);
}

const LAZY_LOADERS = groupLoaders(lazyAreas);
const pending = new Map<string, Promise<Catalogue>>();

/**
 * The table of `locale`: at once for the built-in ones, otherwise loaded once
 * per page. A failed load is forgotten so that choosing the language again
 * tries again.
 */
export function loadCatalog(locale: Locale): Promise<Catalogue> {
  const eager = EAGER_CATALOG[locale];
  if (eager) return Promise.resolve(eager);
  let load = pending.get(locale);
  if (!load) {
    load = loadAreas(LAZY_LOADERS.get(locale) ?? []);
    pending.set(locale, load);
    const mine = load;
    load.catch(() => {
      if (pending.get(locale) === mine) pending.delete(locale);
    });
  }
  return load;
}
