import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';

import { describe, expect, it } from 'vitest';

import { decodeAnalyzedRuns, type AnalyzedRuns } from './api';

interface SharedCase extends Omit<AnalyzedRuns, 'runs'> {
  name: string;
  file: string;
  runs: number[][];
}

// The cases shared with the core's encoder test: the bytes it writes for each
// analysis, and the analysis itself.
const SHARED = resolve(__dirname, '../../../testdata/vocab');
const cases = JSON.parse(readFileSync(resolve(SHARED, 'word-layer.json'), 'utf8')) as SharedCase[];
const bytesOf = (c: SharedCase) => new Uint8Array(readFileSync(resolve(SHARED, c.file)));

/** `bytes` copied `offset` bytes into a larger buffer, as a view may sit in the reply it came with. */
function shifted(bytes: Uint8Array, offset: number): Uint8Array {
  const out = new Uint8Array(offset + bytes.length);
  out.set(bytes, offset);
  return out.subarray(offset);
}

describe('decodeAnalyzedRuns', () => {
  it('has shared cases of both value widths', () => {
    expect(new Set(cases.map((c) => new DataView(bytesOf(c).buffer).getUint32(4, true)))).toEqual(new Set([2, 4]));
  });

  it.each(cases.flatMap((c) => [0, 1, 2].map((offset) => [c.name, offset, c] as const)))(
    "reads the core's bytes back into the analysis (%s, at offset %i)",
    (_name, offset, c) => {
      const out = decodeAnalyzedRuns(shifted(bytesOf(c), offset));
      expect(out.lang).toBe(c.lang);
      expect(out.words).toEqual(c.words);
      expect(out.runs.map((r) => Array.from(r))).toEqual(c.runs);
    },
  );

  it('refuses another version and a cut answer', () => {
    const good = bytesOf(cases[0]!);
    const otherVersion = good.slice();
    new DataView(otherVersion.buffer).setUint32(0, 1, true);
    expect(() => decodeAnalyzedRuns(otherVersion)).toThrow(/could not be read/);
    expect(() => decodeAnalyzedRuns(good.subarray(0, 20))).toThrow(/could not be read/);
    const otherWidth = good.slice();
    new DataView(otherWidth.buffer).setUint32(4, 3, true);
    expect(() => decodeAnalyzedRuns(otherWidth)).toThrow(/could not be read/);
  });
});
