import { describe, expect, it } from 'vitest';

import { LOCALES, LOCALE_LABELS, normalizeRequested, resolveLocale } from './locales';
import en from './messages/en';
import { translate, type Catalogues } from './translate';

const catalogues: Catalogues = {
  en: {
    ...en,
    'test.hello': 'Hello, {name}!',
    'test.exact': '{n, plural, =0 {no cards} one {# card} other {# cards}} due',
    'test.mixed': '{n, plural, one {# book by {author}} other {# books by {author}}}',
    'test.onlyOther': '{n, plural, other {# items}}',
    'test.onlyOne': '{n, plural, one {a single item}}',
    'test.nested': '{n, plural, other {# {unit}}}',
    'test.english': 'English only',
  },
  pl: {
    'test.pl': '{n, plural, one {# plik} few {# pliki} many {# plików} other {# pliku}}',
  },
};

describe('translate', () => {
  const cases: [string, string, string, Record<string, unknown> | undefined, string][] = [
    ['plural one', 'en', 'statsSettings.booksN', { n: 1 }, '1 book'],
    ['plural other', 'en', 'statsSettings.booksN', { n: 24 }, '24 books'],
    ['numeric text counts', 'en', 'statsSettings.booksN', { n: '24' }, '24 books'],
    [
      'non-numeric value leaves the block',
      'en',
      'statsSettings.booksN',
      { n: 'many' },
      '{n, plural, one {# book} other {# books}}',
    ],
    ['missing value leaves the block', 'en', 'statsSettings.booksN', {}, '{n, plural, one {# book} other {# books}}'],
    [
      'infinite value leaves the block',
      'en',
      'statsSettings.booksN',
      { n: Infinity },
      '{n, plural, one {# book} other {# books}}',
    ],
    ['exact branch wins', 'en', 'test.exact', { n: 0 }, 'no cards due'],
    ['exact branch absent', 'en', 'test.exact', { n: 3 }, '3 cards due'],
    ['fractions use the plural rule', 'en', 'test.exact', { n: 1.5 }, '1.5 cards due'],
    ['placeholder inside a branch', 'en', 'test.mixed', { n: 2, author: 'Eco' }, '2 books by Eco'],
    ['other as the last resort', 'en', 'test.onlyOther', { n: 1 }, '1 items'],
    ['no branch gives the empty text', 'en', 'test.onlyOne', { n: 5 }, ''],
    ['branch placeholder without value', 'en', 'test.nested', { n: 5 }, '5 {unit}'],
    ['language plural rules', 'pl', 'test.pl', { n: 3 }, '3 pliki'],
    ['language plural rules, many', 'pl', 'test.pl', { n: 5 }, '5 plików'],
    ['placeholder filled', 'en', 'test.hello', { name: 'Ana' }, 'Hello, Ana!'],
    ['placeholder without value stays', 'en', 'test.hello', { other: 1 }, 'Hello, {name}!'],
    ['no values: text as is', 'en', 'test.hello', undefined, 'Hello, {name}!'],
    ['fallback catalogue', 'pl', 'test.english', undefined, 'English only'],
    ['missing everywhere: the id', 'pl', 'test.missing', { n: 1 }, 'test.missing'],
  ];

  it.each(cases)('%s', (_name, locale, id, values, expected) => {
    expect(translate(catalogues, locale, 'en', id, values)).toBe(expected);
  });

  it('falls back to "other" when the language has no plural rules', () => {
    expect(translate({ xx: { m: '{n, plural, one {#} other {# x}}' } }, 'not a tag!', 'xx', 'm', { n: 1 })).toBe('1 x');
  });
});

describe('locales', () => {
  it('lists the 33 languages, each with its own name', () => {
    expect(LOCALES).toHaveLength(33);
    expect(LOCALES.slice(0, 3)).toEqual(['en', 'zh', 'zh-Hant']);
    expect(LOCALES.at(-1)).toBe('tr');
    expect(Object.keys(LOCALE_LABELS).sort()).toEqual([...LOCALES].sort());
    expect(LOCALE_LABELS.nb).toBe('Norsk bokmål');
  });

  const normalized: [string, string][] = [
    ['zh-hant', 'zh-Hant'],
    ['zh-Hant-TW', 'zh-Hant'],
    ['zh-TW', 'zh-Hant'],
    ['ZH-HK', 'zh-Hant'],
    ['zh-MO', 'zh-Hant'],
    ['zh-CN', 'zh-CN'],
    ['zh-hantx', 'zh-hantx'],
    ['pt-BR', 'pt-BR'],
  ];
  it.each(normalized)('normalizeRequested(%s) = %s', (tag, expected) => {
    expect(normalizeRequested(tag)).toBe(expected);
  });

  const resolved: [string, string][] = [
    ['pt-BR', 'pt'],
    ['zh-TW', 'zh-Hant'],
    ['zh-CN', 'zh'],
    ['sw', 'en'],
    ['', 'en'],
    ['ZH-hant', 'zh-Hant'],
    ['NB-no', 'nb'],
  ];
  it.each(resolved)('a requested %s selects %s', (tag, expected) => {
    expect(resolveLocale(normalizeRequested(tag), LOCALES, 'en')).toBe(expected);
  });
});
