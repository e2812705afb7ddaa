import { describe, expect, it } from 'vitest';

import { FUZZY_LIMIT, fuzzyFilter, fuzzyMatch } from './fuzzy';

describe('fuzzyMatch', () => {
  it('scores an empty query 0 with no positions', () => {
    expect(fuzzyMatch('', 'Go to Settings')).toEqual({ score: 0, positions: [] });
  });

  it('matches word starts', () => {
    // g: 4 + 4 (word start); s at 6: 4 + 4 (word start) − 0.5 × 4; +2 first at 0; − 0.14.
    expect(fuzzyMatch('gs', 'Go to Settings')).toEqual({ score: 15.86, positions: [0, 6] });
  });

  it.each([
    ['S', 'Go to Settings', [6]],
    ['S', 'go to settings', null],
    ['s', 'Go to Settings', [6]],
    ['xyz', 'Go to Settings', null],
    ['gst', 'Go to Settings', [0, 6, 8]],
  ])('query %j on %j', (query, text, positions) => {
    const match = fuzzyMatch(query, text);
    if (positions === null) expect(match).toBeNull();
    else expect(match?.positions).toEqual(positions);
  });

  it('rewards consecutive matches and rounds to two decimals', () => {
    // s:4, t:4+4, a:4+4; − 0.03 for the length.
    expect(fuzzyMatch('sta', 'xstat')).toEqual({ score: 19.95, positions: [1, 2, 3] });
  });

  it('treats the separators as word starts', () => {
    for (const sep of [' ', '/', '-', '_', '·', '›']) {
      expect(fuzzyMatch('b', `a${sep}b`)?.score).toBe(8 - 0.03);
    }
    expect(fuzzyMatch('b', 'a.b')?.score).toBe(4 - 0.03);
  });
});

describe('fuzzyFilter', () => {
  const texts = ['Stats', 'Go to Settings', 'Study', 'Settings', 'Search book contents'];
  const id = (s: string) => s;

  it('keeps the first items in order for a blank query', () => {
    expect(fuzzyFilter('  ', texts, id, 2)).toEqual([
      { item: 'Stats', score: 0, positions: [] },
      { item: 'Go to Settings', score: 0, positions: [] },
    ]);
    expect(FUZZY_LIMIT).toBe(50);
  });

  it('orders by score, then length, then input order', () => {
    expect(fuzzyFilter('s', ['ab s', 'xy s', 'S', 'q'], id).map((r) => r.item)).toEqual(['S', 'ab s', 'xy s']);
    expect(fuzzyFilter('set', texts, id).map((r) => r.item)).toEqual([
      'Settings',
      'Go to Settings',
      'Search book contents',
    ]);
  });

  it('cuts to the limit', () => {
    expect(fuzzyFilter('s', texts, id, 2)).toHaveLength(2);
  });
});
