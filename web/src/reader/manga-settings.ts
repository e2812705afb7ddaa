// The comic settings of a book: how its pages are laid out (paged or one
// webtoon strip), the page progression, spreads, fit and background. They
// are kept in the book's configuration record under `manga`; a book without
// its own takes the values last chosen for any comic, then the defaults.

import type { FixedLayoutOptions } from './engine/book-handle';
import type { SpreadMode } from './engine/fixed-pages';

export interface MangaSettings {
  mode: 'paged' | 'webtoon';
  direction: 'auto' | 'ltr' | 'rtl';
  spread: 'auto' | 'single' | 'double';
  fit: 'width' | 'page';
  background: 'black' | 'white';
  ocrLang: string;
  translate: boolean;
}

export const DEFAULT_MANGA_SETTINGS: Readonly<MangaSettings> = {
  mode: 'paged',
  direction: 'auto',
  spread: 'auto',
  fit: 'width',
  background: 'black',
  ocrLang: 'jpn',
  translate: false,
};

export const MANGA_BACKGROUND_COLOR: Readonly<Record<MangaSettings['background'], string>> = {
  black: '#000000',
  white: '#ffffff',
};

/** Where the values last chosen for any comic are kept (local settings). */
export const LAST_MANGA_KEY = 'mirel:manga';

const pick = <T extends string>(value: unknown, allowed: readonly T[], fallback: T): T =>
  typeof value === 'string' && (allowed as readonly string[]).includes(value) ? (value as T) : fallback;

/** Settings from any stored value: unknown or missing fields take `base` (the defaults unless given). */
export function normalizeMangaSettings(
  value: unknown,
  base: Readonly<MangaSettings> = DEFAULT_MANGA_SETTINGS,
): MangaSettings {
  const v = value && typeof value === 'object' ? (value as Record<string, unknown>) : {};
  return {
    mode: pick(v.mode, ['paged', 'webtoon'], base.mode),
    direction: pick(v.direction, ['auto', 'ltr', 'rtl'], base.direction),
    spread: pick(v.spread, ['auto', 'single', 'double'], base.spread),
    fit: pick(v.fit, ['width', 'page'], base.fit),
    background: pick(v.background, ['black', 'white'], base.background),
    ocrLang: typeof v.ocrLang === 'string' && v.ocrLang.trim() ? v.ocrLang.trim() : base.ocrLang,
    translate: typeof v.translate === 'boolean' ? v.translate : base.translate,
  };
}

const SPREADS: Record<MangaSettings['spread'], SpreadMode> = { single: 'none', double: 'both', auto: 'auto' };

/** The renderer's options for comic settings ("auto" direction reads left to right). */
export function mangaLayout(settings: MangaSettings): Partial<FixedLayoutOptions> {
  return {
    dir: settings.direction === 'rtl' ? 'rtl' : 'ltr',
    spread: SPREADS[settings.spread],
    zoom: settings.fit === 'page' ? 'fit-page' : 'fit-width',
    mode: settings.mode,
    background: MANGA_BACKGROUND_COLOR[settings.background],
  };
}
