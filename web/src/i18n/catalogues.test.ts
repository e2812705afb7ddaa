// Every area's catalogue in every interface language against its English one.
// An area may list, in same-as-english.json, the ids whose English text is
// also the right text in a language: { "de": ["nav.radio"] }.

import { existsSync, readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';

import { checkCatalogue, readsTheSameEverywhere } from './catalogue-check';
import { LOCALES } from './locales';

const ROOT = join(import.meta.dirname, 'catalogues');
const ALLOW_FILE = 'same-as-english.json';

function readJson(path: string): unknown {
  return JSON.parse(readFileSync(path, 'utf8'));
}

const areas = readdirSync(ROOT, { withFileTypes: true })
  .filter((entry) => entry.isDirectory())
  .map((entry) => entry.name)
  .sort();

describe('catalogue check', () => {
  const english = {
    'a.plain': 'Open the book',
    'a.count': '{n, plural, one {# book} other {# books}} by {author}',
    'a.brand': 'Mirel {version}',
  };
  const good = {
    'a.plain': 'Das Buch öffnen',
    'a.count': '{n, plural, one {# Buch} other {# Bücher}} von {author}',
    'a.brand': 'Mirel {version}',
  };

  it('accepts a complete translation', () => {
    expect(checkCatalogue('de', english, good)).toEqual([]);
  });

  const bad: [string, string, Record<string, unknown>, RegExp][] = [
    ['a missing id', 'de', { 'a.plain': good['a.plain'], 'a.count': good['a.count'] }, /missing "a.brand"/],
    ['an extra id', 'de', { ...good, 'a.extra': 'x' }, /"a.extra" is not in English/],
    ['a text that is not a string', 'de', { ...good, 'a.plain': 3 }, /"a.plain" is not a text/],
    ['an English copy', 'de', { ...good, 'a.plain': 'Open the book' }, /still the English text/],
    ['a lost placeholder', 'de', { ...good, 'a.count': '{n, plural, one {# Buch} other {# Bücher}}' }, /placeholders/],
    ['a renamed placeholder', 'de', { ...good, 'a.brand': 'Mirel {versio}' }, /placeholders/],
    ['a plural block turned into text', 'de', { ...good, 'a.count': '{n} Bücher von {author}' }, /plural blocks on/],
    [
      'a plural block without other',
      'de',
      { ...good, 'a.count': '{n, plural, one {# Buch}} von {author}' },
      /lacks other/,
    ],
    [
      'an unknown branch',
      'de',
      { ...good, 'a.count': '{n, plural, one {# Buch} lots {# Bücher} other {# Bücher}} von {author}' },
      /unknown branches lots/,
    ],
    [
      'Russian without few and many',
      'ru',
      { ...good, 'a.plain': 'Открыть книгу', 'a.count': '{n, plural, one {# книга} other {# книги}} — {author}' },
      /lacks few, many/,
    ],
  ];
  it.each(bad)('flags %s', (_name, locale, table, problem) => {
    const problems = checkCatalogue(locale, english, table);
    expect(
      problems.some((p) => problem.test(p)),
      problems.join('\n'),
    ).toBe(true);
  });

  it('lets an allowed loanword stay English', () => {
    const table = { ...good, 'a.plain': 'Open the book' };
    expect(checkCatalogue('de', english, table, new Set(['a.plain']))).toEqual([]);
  });

  it.each([
    ['Mirel', true],
    ['…', true],
    ['{h}:00', true],
    ['SRS & AI', true],
    ['Radio', false],
    ['{n} min', true],
    ['{n} Minuten', false],
  ])('"%s" reads the same everywhere: %s', (text, same) => {
    expect(readsTheSameEverywhere(text)).toBe(same);
  });
});

describe('catalogues', () => {
  it('has areas', () => {
    expect(areas.length).toBeGreaterThan(0);
  });

  it.each(areas)('area "%s" is complete in every language', (area) => {
    const dir = join(ROOT, area);
    const english = readJson(join(dir, 'en.json')) as Record<string, unknown>;
    const allowPath = join(dir, ALLOW_FILE);
    const allowed = existsSync(allowPath) ? (readJson(allowPath) as Record<string, string[]>) : {};
    const problems = checkCatalogue('en', english, english);
    for (const locale of LOCALES) {
      if (locale === 'en') continue;
      const path = join(dir, `${locale}.json`);
      if (!existsSync(path)) {
        problems.push(`${locale}: ${area}/${locale}.json is missing`);
        continue;
      }
      let table: unknown;
      try {
        table = readJson(path);
      } catch (err) {
        problems.push(`${locale}: ${area}/${locale}.json is not valid JSON (${String(err)})`);
        continue;
      }
      if (!table || typeof table !== 'object' || Array.isArray(table)) {
        problems.push(`${locale}: ${area}/${locale}.json is not an object`);
        continue;
      }
      const allowedHere = new Set(allowed[locale] ?? []);
      problems.push(...checkCatalogue(locale, english, table as Record<string, unknown>, allowedHere));
      // The list stays small: an entry that is translated after all goes.
      for (const id of allowedHere) {
        if ((table as Record<string, unknown>)[id] !== english[id]) {
          problems.push(`${locale}: "${id}" is listed in ${area}/${ALLOW_FILE} but differs from English`);
        }
      }
    }
    const known = new Set<string>([...LOCALES, 'same-as-english'].map((l) => `${l}.json`));
    for (const file of readdirSync(dir)) {
      if (!known.has(file)) problems.push(`${area}/${file} is not a language of the interface`);
    }
    expect(problems, problems.slice(0, 40).join('\n')).toEqual([]);
  });
});
