// In-book search over the section documents, section by section, so that
// results can stream into the panel. A search is cancelled through its
// signal; a cancelled search ends quietly.

import { cfiFromRange } from './cfi';
import { findMatches, indexText, rangeFromOffsets, type MatchOptions } from './text-walk';

export interface SearchHit {
  cfi: string;
  excerpt: { pre: string; match: string; post: string };
}

export interface SearchGroup {
  index: number;
  hits: SearchHit[];
}

export type SectionSource = (index: number) => Promise<Document | null>;

const EXCERPT = 40;

/** The hits of `query` in one parsed section document. */
export function searchDocument(doc: Document, cfiBase: string, query: string, options: MatchOptions = {}): SearchHit[] {
  const root = doc.body ?? doc.documentElement;
  if (!root) return [];
  const index = indexText(root);
  const hits: SearchHit[] = [];
  for (const at of findMatches(index.text, query, options)) {
    const range = rangeFromOffsets(index, at, at + query.length);
    if (!range) continue;
    const clean = (s: string) => s.replace(/\s+/g, ' ');
    hits.push({
      cfi: cfiFromRange(range, cfiBase),
      excerpt: {
        pre: clean(index.text.slice(Math.max(0, at - EXCERPT), at)).trimStart(),
        match: index.text.slice(at, at + query.length),
        post: clean(index.text.slice(at + query.length, at + query.length + EXCERPT)).trimEnd(),
      },
    });
  }
  return hits;
}

/** Streams the hits of `query`, one group per section that has any. */
export async function* searchSections(
  count: number,
  source: SectionSource,
  cfiBase: (index: number) => string,
  query: string,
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
    const hits = searchDocument(doc, cfiBase(index), query, options);
    if (hits.length) yield { index, hits };
  }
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
      out.push(doc ? indexText(doc.body ?? doc.documentElement).text : '');
    } catch {
      out.push('');
    }
  }
  return out;
}
