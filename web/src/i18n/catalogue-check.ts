// The rules every language's catalogue of an area must keep against the
// English one: the same ids, the same placeholders, plural blocks on the same
// variables with the branches the language's plural rules need, and no text
// left in English by mistake.

import { messageShape } from './translate';

export type CatalogueTable = Readonly<Record<string, unknown>>;

/**
 * Texts that read the same in every language: nothing but placeholders,
 * digits, punctuation, the brand name, acronyms that are not translated and
 * unit symbols such as "min".
 */
const UNTRANSLATED_WORDS = /\b(?:Mirel|SRS|AI|PIN|JSON|CSV|OPDS|RSVP|SRT|VTT|WebDAV|KOReader|min)\b/g;

export function readsTheSameEverywhere(text: string): boolean {
  const rest = text.replace(/\{[^{}]*\}/g, '').replace(UNTRANSLATED_WORDS, '');
  return !/\p{L}/u.test(rest);
}

// The categories whole numbers fall into in `locale`: each needs its branch,
// or counts such as "5 books" in Russian would take the wrong form.
function integerCategories(locale: string): Set<string> {
  const categories = new Set<string>(['other']);
  const rules = new Intl.PluralRules(locale);
  for (let n = 0; n <= 200; n++) categories.add(rules.select(n));
  return categories;
}

const SELECTOR = /^(?:=-?\d+(?:\.\d+)?|zero|one|two|few|many|other)$/;

function sameSet(a: ReadonlySet<string>, b: ReadonlySet<string>): boolean {
  return a.size === b.size && [...a].every((x) => b.has(x));
}

const list = (s: ReadonlySet<string>) => [...s].sort().join(', ') || '(none)';

/**
 * The problems of `table` (the catalogue of `locale`) against `english`.
 * `sameAsEnglish` names ids whose English text is also right in this
 * language (loanwords such as "Radio" in German).
 */
export function checkCatalogue(
  locale: string,
  english: CatalogueTable,
  table: CatalogueTable,
  sameAsEnglish: ReadonlySet<string> = new Set(),
): string[] {
  const problems: string[] = [];
  for (const id of Object.keys(english)) {
    if (!(id in table)) problems.push(`${locale}: missing "${id}"`);
  }
  const needed = integerCategories(locale);
  for (const [id, text] of Object.entries(table)) {
    const reference = english[id];
    if (typeof reference !== 'string') {
      problems.push(`${locale}: "${id}" is not in English`);
      continue;
    }
    if (typeof text !== 'string') {
      problems.push(`${locale}: "${id}" is not a text`);
      continue;
    }
    if (table !== english && text === reference && !readsTheSameEverywhere(text) && !sameAsEnglish.has(id)) {
      problems.push(`${locale}: "${id}" is still the English text`);
    }
    const want = messageShape(reference);
    const got = messageShape(text);
    if (!sameSet(want.placeholders, got.placeholders)) {
      problems.push(
        `${locale}: "${id}" has placeholders ${list(got.placeholders)}, English ${list(want.placeholders)}`,
      );
    }
    if (!sameSet(new Set(want.plurals.keys()), new Set(got.plurals.keys()))) {
      problems.push(
        `${locale}: "${id}" has plural blocks on ${list(new Set(got.plurals.keys()))}, English on ${list(new Set(want.plurals.keys()))}`,
      );
    }
    for (const [name, branches] of got.plurals) {
      const bad = [...branches].filter((b) => !SELECTOR.test(b));
      if (bad.length > 0) problems.push(`${locale}: "${id}" plural {${name}} has unknown branches ${bad.join(', ')}`);
      const lacking = [...needed].filter((c) => !branches.has(c)).sort();
      if (lacking.length > 0) problems.push(`${locale}: "${id}" plural {${name}} lacks ${lacking.join(', ')}`);
    }
  }
  return problems;
}
