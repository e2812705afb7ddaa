// The interface languages and how a requested language tag maps onto them.

export const LOCALES = [
  'en',
  'zh',
  'zh-Hant',
  'ja',
  'ko',
  'ar',
  'de',
  'fr',
  'es',
  'pt',
  'it',
  'ru',
  'hi',
  'th',
  'vi',
  'id',
  'ms',
  'nl',
  'pl',
  'sv',
  'da',
  'fi',
  'nb',
  'el',
  'he',
  'hu',
  'cs',
  'ro',
  'sk',
  'uk',
  'hr',
  'ca',
  'tr',
] as const;

export type Locale = (typeof LOCALES)[number];

export const DEFAULT_LOCALE: Locale = 'en';

/** Each language under its own name. */
export const LOCALE_LABELS: Readonly<Record<Locale, string>> = {
  en: 'English',
  zh: '简体中文',
  'zh-Hant': '繁體中文',
  ja: '日本語',
  ko: '한국어',
  ar: 'العربية',
  de: 'Deutsch',
  fr: 'Français',
  es: 'Español',
  pt: 'Português',
  it: 'Italiano',
  ru: 'Русский',
  hi: 'हिन्दी',
  th: 'ไทย',
  vi: 'Tiếng Việt',
  id: 'Bahasa Indonesia',
  ms: 'Bahasa Melayu',
  nl: 'Nederlands',
  pl: 'Polski',
  sv: 'Svenska',
  da: 'Dansk',
  fi: 'Suomi',
  nb: 'Norsk bokmål',
  el: 'Ελληνικά',
  he: 'עברית',
  hu: 'Magyar',
  cs: 'Čeština',
  ro: 'Română',
  sk: 'Slovenčina',
  uk: 'Українська',
  hr: 'Hrvatski',
  ca: 'Català',
  tr: 'Türkçe',
};

const TRADITIONAL_CHINESE_REGIONS = new Set(['zh-tw', 'zh-hk', 'zh-mo']);

/** Maps the tags of Traditional Chinese regions and scripts to "zh-Hant". */
export function normalizeRequested(tag: string): string {
  const lower = tag.toLowerCase();
  if (lower === 'zh-hant' || lower.startsWith('zh-hant-') || TRADITIONAL_CHINESE_REGIONS.has(lower)) {
    return 'zh-Hant';
  }
  return tag;
}

function primarySubtag(tag: string): string {
  return tag.split('-')[0]!.toLowerCase();
}

/** The locale matching `tag` exactly (ignoring case), else by primary subtag, else `fallback`. */
export function resolveLocale<L extends string>(tag: string, locales: readonly L[], fallback: L): L {
  if (!tag) return fallback;
  const lower = tag.toLowerCase();
  const exact = locales.find((locale) => locale.toLowerCase() === lower);
  if (exact) return exact;
  const primary = primarySubtag(tag);
  return locales.find((locale) => primarySubtag(locale) === primary) ?? fallback;
}

const RTL_LANGUAGES = new Set(['ar', 'he', 'fa', 'ur', 'ps']);

/** Whether the language of `code` (any region or script) is written right to left. */
export function isRtlLang(code: string): boolean {
  return RTL_LANGUAGES.has(code.toLowerCase().split(/[-_]/)[0]!);
}
