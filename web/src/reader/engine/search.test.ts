import { afterEach, describe, expect, it, vi } from 'vitest';

import { cfiToRange, filteredRangeText } from './cfi';
import { extractSectionTexts, searchDocument, searchSections } from './search';
import { findMatches } from './text-walk';

const parse = (body: string) =>
  new DOMParser().parseFromString(
    `<html xmlns="http://www.w3.org/1999/xhtml"><head/><body>${body}</body></html>`,
    'application/xhtml+xml',
  );

describe('findMatches', () => {
  it.each([
    ['The cat sat on the mat', 'the', {}, [0, 15]],
    ['The cat sat on the mat', 'the', { matchCase: true }, [15]],
    ['cat catalog scat cat', 'cat', { matchWholeWords: true }, [0, 17]],
    ['aaaa', 'aa', {}, [0, 2]],
    ['', 'x', {}, []],
    ['abc', '', {}, []],
  ])('%j / %j', (text, query, options, expected) => {
    expect(findMatches(text, query, options)).toEqual(expected);
  });
});

describe('searchDocument', () => {
  it('finds text across inline markup and gives CFIs that resolve to it', () => {
    const doc = parse('<p>Hello <em>wor</em>ld, and hello again.</p>');
    const hits = searchDocument(doc, '/6/4', 'world');
    expect(hits).toHaveLength(1);
    expect(hits[0]!.excerpt).toEqual({ pre: 'Hello ', match: 'world', post: ', and hello again.' });
    expect(filteredRangeText(cfiToRange(doc, hits[0]!.cfi)!)).toBe('world');
  });

  it('leaves reading-aid readings out of the text', () => {
    const doc = parse('<p>漢<span data-mirel-ruby="">字<rt data-mirel-rt="">じ</rt></span>です</p>');
    expect(searchDocument(doc, '/6/2', '字で')).toHaveLength(1);
    expect(searchDocument(doc, '/6/2', 'じ')).toHaveLength(0);
  });
});

describe('searchSections', () => {
  it('streams one group per section with hits and stops when cancelled', async () => {
    const docs = [parse('<p>alpha</p>'), parse('<p>beta alpha alpha</p>'), parse('<p>gamma alpha</p>')];
    const controller = new AbortController();
    const groups: number[] = [];
    for await (const group of searchSections(
      3,
      async (i) => docs[i]!,
      (i) => `/6/${(i + 1) * 2}`,
      'alpha',
      {
        signal: controller.signal,
      },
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
    )) {
      groups.push(g.index);
    }
    expect(groups).toEqual([1]);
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
