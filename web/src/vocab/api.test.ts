import { describe, expect, it } from 'vitest';
import { decodeAnalyzedRuns } from './api';

// The core's binary analysis: version, value width, run count, value counts,
// values, padding to 4, JSON word table.
function encode(runs: number[][], table: unknown, width: 2 | 4, padding = 0): Uint8Array {
  const json = new TextEncoder().encode(JSON.stringify(table));
  const values = runs.flat();
  let head = 12 + 4 * runs.length + width * values.length;
  head += (4 - (head % 4)) % 4;
  const out = new Uint8Array(padding + head + json.length);
  const view = new DataView(out.buffer, padding);
  view.setUint32(0, 2, true);
  view.setUint32(4, width, true);
  view.setUint32(8, runs.length, true);
  runs.forEach((r, i) => view.setUint32(12 + 4 * i, r.length, true));
  const base = 12 + 4 * runs.length;
  values.forEach((v, i) =>
    width === 2 ? view.setUint16(base + 2 * i, v, true) : view.setInt32(base + 4 * i, v, true),
  );
  out.set(json, padding + head);
  return out.subarray(padding);
}

describe('decodeAnalyzedRuns', () => {
  const table = {
    lang: 'en',
    words: [
      { lang: 'en', key: 'cat', state: 'learning' },
      { lang: 'en', key: 'dog', state: 'new' },
    ],
  };
  const runs = [[0, 3, 0, 4, 7, 1], [], [2, 5, 1]];

  it.each([
    ['16-bit, aligned', 2, 0],
    ['16-bit, not aligned in its buffer', 2, 1],
    ['32-bit, aligned', 4, 0],
    ['32-bit, not aligned in its buffer', 4, 1],
  ] as const)('reads every run and the word table (%s)', (_name, width, padding) => {
    const out = decodeAnalyzedRuns(encode(runs, table, width, padding));
    expect(out.lang).toBe('en');
    expect(out.words).toEqual(table.words);
    expect(out.runs.map((r) => Array.from(r))).toEqual(runs);
  });

  it('refuses another version and a cut answer', () => {
    const good = encode(runs, table, 2);
    const otherVersion = good.slice();
    new DataView(otherVersion.buffer).setUint32(0, 1, true);
    expect(() => decodeAnalyzedRuns(otherVersion)).toThrow(/could not be read/);
    expect(() => decodeAnalyzedRuns(good.subarray(0, 20))).toThrow(/could not be read/);
    const otherWidth = good.slice();
    new DataView(otherWidth.buffer).setUint32(4, 3, true);
    expect(() => decodeAnalyzedRuns(otherWidth)).toThrow(/could not be read/);
  });
});
