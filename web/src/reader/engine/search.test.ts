import { afterEach, describe, expect, it, vi } from 'vitest';

import { cfiToRange, filteredRangeText } from './cfi';
import {
  extractSectionTexts,
  searchBook,
  searchDocument,
  searchSections,
  type TextMatch,
  type TextMatcher,
} from './search';
import type { MatchOptions } from './text-walk';

const parse = (body: string) =>
  new DOMParser().parseFromString(
    `<html xmlns="http://www.w3.org/1999/xhtml"><head/><body>${body}</body></html>`,
    'application/xhtml+xml',
  );

/**
 * A stand-in for the core's matcher: exact, non-overlapping occurrences, the
 * excerpt marked so that a test sees it was passed through. It records every
 * call, so that a test sees what reached the core.
 */
function literal() {
  const calls: { text: string; query: string; options: MatchOptions }[] = [];
  const match: TextMatcher = (text, query, options) => {
    calls.push({ text, query, options });
    const out: TextMatch[] = [];
    for (let at = text.indexOf(query); at !== -1; at = text.indexOf(query, at + query.length)) {
      out.push({
        start: at,
        end: at + query.length,
        before: '<',
        match: text.slice(at, at + query.length),
        after: '>',
      });
    }
    return Promise.resolve(out);
  };
  return { match, calls };
}

describe('searchDocument', () => {
  it('finds text across inline markup and gives CFIs that resolve to it', async () => {
    const doc = parse('<p>Hello <em>wor</em>ld, and hello again.</p>');
    const hits = await searchDocument(doc, '/6/4', 'world', literal().match);
    expect(hits).toHaveLength(1);
    expect(hits[0]!.excerpt).toEqual({ pre: '<', match: 'world', post: '>' });
    expect(filteredRangeText(cfiToRange(doc, hits[0]!.cfi)!)).toBe('world');
  });

  it('leaves reading-aid readings out of the text', async () => {
    const doc = parse('<p>漢<span data-mirel-ruby="">字<rt data-mirel-rt="">じ</rt></span>です</p>');
    const { match, calls } = literal();
    expect(await searchDocument(doc, '/6/2', '字で', match)).toHaveLength(1);
    expect(await searchDocument(doc, '/6/2', 'じ', match)).toHaveLength(0);
    expect(calls.map((c) => c.text)).toEqual(['漢字です', '漢字です']);
  });

  it('searches a section past one call in windows, keeping a match on a seam once', async () => {
    // Windows are 2^17 units and overlap by 2^12: the first needle straddles the
    // first cut (131072), and the second window's cut (258048) falls inside the emoji.
    const text = `${'a'.repeat(131069)}needle${'b'.repeat(126972)}😀needle${'c'.repeat(1 << 17)}needle`;
    expect(text.codePointAt(258047)).toBe(0x1f600);
    const doc = parse(`<p>${text}</p>`);
    const { match, calls } = literal();
    const hits = await searchDocument(doc, '/6/2', 'needle', match);
    expect(hits.map((h) => filteredRangeText(cfiToRange(doc, h.cfi)!))).toEqual(['needle', 'needle', 'needle']);
    expect(calls.length).toBeGreaterThan(1);
    for (const c of calls) {
      expect(c.text.length).toBeLessThanOrEqual(1 << 17);
      expect(c.text).not.toMatch(/^[\uDC00-\uDFFF]|[\uD800-\uDBFF]$/);
    }
  });
});

describe('searchSections', () => {
  it('streams one group per section with hits and stops when cancelled', async () => {
    const docs = [parse('<p>alpha</p>'), parse('<p>beta alpha alpha</p>'), parse('<p>gamma alpha</p>')];
    const controller = new AbortController();
    const groups: number[] = [];
    for await (const group of searchSections(
      3,
      (i) => Promise.resolve(docs[i]!),
      (i) => `/6/${(i + 1) * 2}`,
      'alpha',
      literal().match,
      { signal: controller.signal },
    )) {
      groups.push(group.hits.length);
      if (groups.length === 2) controller.abort();
    }
    expect(groups).toEqual([1, 2]);
  });

  it('skips a section that cannot be read', async () => {
    const groups: number[] = [];
    for await (const g of searchSections(
      2,
      async (i) => {
        if (i === 0) throw new Error('gone');
        return parse('<p>x</p>');
      },
      () => '/6/2',
      'x',
      literal().match,
    )) {
      groups.push(g.index);
    }
    expect(groups).toEqual([1]);
  });
});

describe('searchBook', () => {
  const book = { sections: [{ cfi: '/6/2' }], language: 'tr' };
  const source = () => Promise.resolve(parse('<p>kedi</p>'));

  it('matches in the book language unless the caller names one', async () => {
    const { match, calls } = literal();
    for await (const _ of searchBook(book, source, 'kedi', match, { matchCase: true })) continue;
    for await (const _ of searchBook(book, source, 'kedi', match, { locale: 'de' })) continue;
    expect(calls.map((c) => c.options)).toEqual([{ matchCase: true, locale: 'tr' }, { locale: 'de' }]);
  });

  it('refuses to search without a matcher', () => {
    expect(() => searchBook(book, source, 'kedi', undefined)).toThrow(/without a text matcher/);
  });
});

describe('extractSectionTexts', () => {
  afterEach(() => vi.unstubAllGlobals());

  it('gives each section its text, and "" for one left out, missing or unreadable', async () => {
    vi.stubGlobal('fetch', async (url: string) => {
      if (url === 'one.xhtml') {
        const body = '<html xmlns="http://www.w3.org/1999/xhtml"><body><p>Hello <b>there</b></p></body></html>';
        return new Response(body, { headers: { 'content-type': 'application/xhtml+xml' } });
      }
      if (url === 'gone.xhtml') return new Response('', { status: 404 });
      throw new TypeError('network');
    });
    const sections = [{ url: 'one.xhtml' }, { url: 'gone.xhtml' }, { url: 'broken.xhtml' }, { url: 'one.xhtml' }];
    const texts = await extractSectionTexts(sections, (i) => i !== 3);
    expect(texts.map((t) => t.replace(/\s+/g, ' ').trim())).toEqual(['Hello there', '', '', '']);
  });
});
