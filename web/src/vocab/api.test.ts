import { describe, expect, it } from 'vitest';
import { decodeAnalyzedRuns } from './api';

// The core's binary analysis: version, run count, value counts, values, JSON word table.
function encode(runs: number[][], table: unknown, padding = 0): Uint8Array {
  const json = new TextEncoder().encode(JSON.stringify(table));
  const values = runs.flat();
  const head = 8 + 4 * runs.length + 4 * values.length;
  const out = new Uint8Array(padding + head + json.length);
  const view = new DataView(out.buffer, padding);
  view.setUint32(0, 1, true);
  view.setUint32(4, runs.length, true);
  runs.forEach((r, i) => view.setUint32(8 + 4 * i, r.length, true));
  values.forEach((v, i) => view.setInt32(8 + 4 * runs.length + 4 * i, v, true));
  out.set(json, padding + head);
  return out.subarray(padding);
}

describe('decodeAnalyzedRuns', () => {
  const table = { lang: 'en', words: [{ lang: 'en', key: 'cat', state: 'learning' }, { lang: 'en', key: 'dog', state: 'new' }] };
  const runs = [[0, 3, 0, 4, 7, 1], [], [2, 5, 1]];

  it.each([
    ['aligned', 0],
    ['not aligned in its buffer', 1],
  ])('reads every run and the word table (%s)', (_name, padding) => {
    const out = decodeAnalyzedRuns(encode(runs, table, padding));
    expect(out.lang).toBe('en');
    expect(out.words).toEqual(table.words);
    expect(out.runs.map((r) => Array.from(r))).toEqual(runs);
  });

  it('refuses another version and a cut answer', () => {
    const good = encode(runs, table);
    const otherVersion = good.slice();
    new DataView(otherVersion.buffer).setUint32(0, 2, true);
    expect(() => decodeAnalyzedRuns(otherVersion)).toThrow(/could not be read/);
    expect(() => decodeAnalyzedRuns(good.subarray(0, 20))).toThrow(/could not be read/);
  });
});
