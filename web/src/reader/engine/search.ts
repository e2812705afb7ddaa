// In-book search over the section documents, section by section, so that
// results can stream into the panel. A search is cancelled through its
// signal; a cancelled search ends quietly. What counts as a match (case,
// diacritics, white space, whole words) is the core's; this side only maps
// the core's offsets in a section's text back onto its DOM.

import { cfiFromRange } from './cfi';
import { indexText, rangeFromOffsets, textRoot, type MatchOptions, type TextIndex } from './text-walk';

export interface SearchHit {
  cfi: string;
  excerpt: { pre: string; match: string; post: string };
}

export interface SearchGroup {
  index: number;
  hits: SearchHit[];
}

export type SectionSource = (index: number) => Promise<Document | null>;

/** A match in a section's text: UTF-16 offsets and the excerpt around it, white space collapsed. */
export interface TextMatch {
  start: number;
  end: number;
  before: string;
  match: string;
  after: string;
}

/** Finds the matches of `query` in a section's text (the core's in-book search). */
export type TextMatcher = (text: string, query: string, options: MatchOptions) => Promise<TextMatch[]>;

// A matcher call carries at most this many UTF-16 units of text (the core
// refuses a call past 2^18); longer sections are searched in overlapping
// windows, a match being kept by the first window that holds it whole.
const WINDOW = 1 << 17;
const OVERLAP = 1 << 12;

async function matchesOf(text: string, query: string, match: TextMatcher, options: MatchOptions): Promise<TextMatch[]> {
  if (text.length <= WINDOW) return match(text, query, options);
  const out: TextMatch[] = [];
  let covered = 0;
  for (let from = 0; from < text.length;) {
    let to = Math.min(text.length, from + WINDOW);
    // Never cut a surrogate pair in two.
    if (to < text.length && /[\uDC00-\uDFFF]/.test(text[to]!)) to -= 1;
    for (const m of await match(text.slice(from, to), query, options)) {
      if (from + m.start < covered) continue;
      out.push({ ...m, start: from + m.start, end: from + m.end });
      covered = from + m.end;
    }
    if (to >= text.length) break;
    from = Math.max(from + 1, to - OVERLAP);
  }
  return out;
}

function hitOf(index: TextIndex, cfiBase: string, m: TextMatch): SearchHit | null {
  const range = rangeFromOffsets(index, m.start, m.end);
  if (!range) return null;
  return { cfi: cfiFromRange(range, cfiBase), excerpt: { pre: m.before, match: m.match, post: m.after } };
}

/** The hits of `query` in one parsed section document. */
export async function searchDocument(
  doc: Document,
  cfiBase: string,
  query: string,
  match: TextMatcher,
  options: MatchOptions = {},
): Promise<SearchHit[]> {
  const root = textRoot(doc);
  if (!root) return [];
  const index = indexText(root);
  const hits: SearchHit[] = [];
  for (const m of await matchesOf(index.text, query, match, options)) {
    const hit = hitOf(index, cfiBase, m);
    if (hit) hits.push(hit);
  }
  return hits;
}

/** Streams the hits of `query`, one group per section that has any. */
export async function* searchSections(
  count: number,
  source: SectionSource,
  cfiBase: (index: number) => string,
  query: string,
  match: TextMatcher,
  options: MatchOptions & { signal?: AbortSignal } = {},
): AsyncGenerator<SearchGroup> {
  if (!query.trim()) return;
  for (let index = 0; index < count; index++) {
    if (options.signal?.aborted) return;
    let doc: Document | null;
    try {
      doc = await source(index);
    } catch {
      doc = null; // A section that cannot be read is skipped.
    }
    if (options.signal?.aborted) return;
    if (!doc) continue;
    const { signal: _signal, ...matchOptions } = options;
    const hits = await searchDocument(doc, cfiBase(index), query, match, matchOptions);
    if (options.signal?.aborted) return;
    if (hits.length) yield { index, hits };
  }
}

/**
 * searchSections over a book's sections, matching in the book's language
 * unless the caller names one. Without a matcher there is no search: that is
 * a caller's mistake, not a book without hits.
 */
export function searchBook(
  book: { sections: readonly { cfi: string }[]; language?: string },
  source: SectionSource,
  query: string,
  match: TextMatcher | undefined,
  options: MatchOptions & { signal?: AbortSignal } = {},
): AsyncGenerator<SearchGroup> {
  if (!match) throw new Error('this book was opened without a text matcher: it cannot be searched');
  const withLocale = { ...options };
  if (!withLocale.locale && book.language) withLocale.locale = book.language;
  return searchSections(book.sections.length, source, (i) => book.sections[i]!.cfi, query, match, withLocale);
}

/** Fetches and parses a section document for reading its text (no frame, no scripts). */
export async function fetchSectionDocument(url: string, signal?: AbortSignal): Promise<Document | null> {
  const init: RequestInit = { credentials: 'same-origin' };
  if (signal) init.signal = signal;
  const res = await fetch(url, init);
  if (!res.ok) return null;
  const type = res.headers.get('content-type') ?? '';
  const text = await res.text();
  const mime: DOMParserSupportedType = /xhtml|xml/.test(type) ? 'application/xhtml+xml' : 'text/html';
  const doc = new DOMParser().parseFromString(text, mime);
  if (mime !== 'text/html' && doc.getElementsByTagName('parsererror').length) {
    return new DOMParser().parseFromString(text, 'text/html');
  }
  return doc;
}

/**
 * The plain text of every section, fetched from its document; "" for a
 * section left out by `include` or one that cannot be read.
 */
export async function extractSectionTexts(
  sections: readonly { url: string }[],
  include: (index: number) => boolean = () => true,
): Promise<string[]> {
  const out: string[] = [];
  for (let i = 0; i < sections.length; i++) {
    if (!include(i)) {
      out.push('');
      continue;
    }
    try {
      const doc = await fetchSectionDocument(sections[i]!.url);
      out.push(doc ? indexText(textRoot(doc)).text : '');
    } catch {
      out.push('');
    }
  }
  return out;
}
