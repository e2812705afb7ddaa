// The palette's fuzzy matcher: query characters in order, rewarding runs and
// word starts, penalising gaps and long texts.

export const FUZZY_LIMIT = 50;

export interface FuzzyMatch {
  score: number;
  /** Indexes in the text of the matched characters, ascending. */
  positions: number[];
}

const WORD_BREAKS = new Set([' ', '/', '-', '_', '·', '›']);

const round2 = (n: number) => Math.round(n * 100) / 100;

/** The match of `query` in `text`, or null when not every query character is found. */
export function fuzzyMatch(query: string, text: string): FuzzyMatch | null {
  if (query === '') return { score: 0, positions: [] };
  // A capital in the query says the user cares about case.
  const caseSensitive = query !== query.toLowerCase();
  const q = caseSensitive ? query : query.toLowerCase();
  const s = caseSensitive ? text : text.toLowerCase();

  const positions: number[] = [];
  let score = 0;
  let qi = 0;
  let prev = -1;
  for (let i = 0; i < s.length && qi < q.length; i++) {
    if (s[i] !== q[qi]) continue;
    score += 4;
    if (prev >= 0 && i === prev + 1) score += 4;
    if (i === 0 || WORD_BREAKS.has(text[i - 1]!)) score += 4;
    if (prev >= 0) score -= 0.5 * Math.min(i - prev - 1, 4);
    positions.push(i);
    prev = i;
    qi++;
  }
  if (qi < q.length) return null;
  if (positions[0] === 0) score += 2;
  score -= 0.01 * text.length;
  return { score: round2(score), positions };
}

export interface FuzzyResult<T> extends FuzzyMatch {
  item: T;
}

/** The best `limit` matches, best first; a blank query keeps the first `limit` items in order. */
export function fuzzyFilter<T>(
  query: string,
  items: readonly T[],
  textOf: (item: T) => string,
  limit: number = FUZZY_LIMIT,
): FuzzyResult<T>[] {
  if (query.trim() === '') {
    return items.slice(0, limit).map((item) => ({ item, score: 0, positions: [] }));
  }
  const found: (FuzzyResult<T> & { length: number; index: number })[] = [];
  items.forEach((item, index) => {
    const text = textOf(item);
    const match = fuzzyMatch(query, text);
    if (match) found.push({ item, ...match, length: text.length, index });
  });
  found.sort((a, b) => b.score - a.score || a.length - b.length || a.index - b.index);
  return found.slice(0, limit).map(({ item, score, positions }) => ({ item, score, positions }));
}
