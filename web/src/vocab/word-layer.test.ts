import { describe, expect, it } from 'vitest';

import type { AnalyzedRuns } from './api';
import { applyStateChanges, paintEntries, tokenStates } from './word-layer';

function section(): AnalyzedRuns {
  // Run 0: "The cat, the dog" ; run 1: "Cat"
  return {
    lang: 'en',
    words: [
      { lang: 'en', key: 'the', state: 'known' },
      { lang: 'en', key: 'cat', state: 'new' },
      { lang: 'en', key: 'dog', state: 'learning' },
      { lang: 'en', key: 'ox', state: 'ignored' },
    ],
    runs: [
      [0, 3, 0, 4, 7, 1, 9, 12, 0, 13, 16, 2],
      [0, 3, 1, 4, 6, 3],
    ],
  };
}

describe('word layer', () => {
  it('paints new and learning tokens only', () => {
    expect(paintEntries(section())).toEqual([
      { run: 0, start: 4, end: 7, state: 'new' },
      { run: 0, start: 13, end: 16, state: 'learning' },
      { run: 1, start: 0, end: 3, state: 'new' },
    ]);
  });

  it('counts every token with its state', () => {
    expect(tokenStates(section())).toEqual(['known', 'new', 'known', 'learning', 'new', 'ignored']);
  });

  it('applies reported changes to every occurrence without analysing again', () => {
    const s = section();
    expect(applyStateChanges(s, 'en', [{ key: 'cat', surface: 'Cat', state: 'known' }])).toBe(true);
    expect(paintEntries(s)).toEqual([{ run: 0, start: 13, end: 16, state: 'learning' }]);
    // Another language's word of the same key, or an unchanged state, changes nothing.
    expect(applyStateChanges(s, 'de', [{ key: 'dog', surface: 'dog', state: 'known' }])).toBe(false);
    expect(applyStateChanges(s, 'en', [{ key: 'dog', surface: 'dog', state: 'learning' }])).toBe(false);
    expect(applyStateChanges(s, 'en', [])).toBe(false);
  });
});
