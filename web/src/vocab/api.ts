// The vocabulary as the page reaches it: word states, the word layer's
// analysis of a section's text runs, and the look-up history. Every rule
// (keys, states, counting, merging look-ups) runs in the core; these are the
// typed calls.
//
// Record keys hold U+0000 between the language and the word: keep them as
// whole strings, never cut or build them by hand.

import { invoke } from '../host/ipc';
import type { VocabState } from '../lookup/lookup-types';

export type { VocabState };
export type StoredVocabState = Exclude<VocabState, 'new'>;

export const VOCAB_STATES: readonly VocabState[] = ['new', 'learning', 'known', 'ignored'];

export interface VocabRecord {
  key: string;
  targetLang: string;
  lemmaKey: string;
  displaySurface: string;
  state: StoredVocabState;
  createdAt: number;
  updatedAt: number;
}

export interface KnownStats {
  total: number;
  known: number;
  learning: number;
  unknown: number;
  percent: number;
}

export type StateCounts = Record<VocabState, number>;

/** A word of an analysed batch: the same word in every run shares one entry. */
export interface AnalyzedWord {
  lang: string;
  key: string;
  state: VocabState;
}

/**
 * The words of a section's runs. `runs[i]` lists run i's words as flat
 * triples: start, end (UTF-16 offsets into the run's text), index into `words`.
 */
export interface AnalyzedRuns {
  lang: string;
  words: AnalyzedWord[];
  runs: ArrayLike<number>[];
}

const ANALYZED_RUNS_BYTES_VERSION = 2;

/**
 * Reads the core's binary form of an analysis (little-endian): u32 version,
 * u32 value width (2 or 4), u32 run count R, R u32 value counts, every run's
 * values, padding to a multiple of 4, then the UTF-8 JSON word table. The
 * values stay in one typed array; each run is a view into it.
 */
export function decodeAnalyzedRuns(bytes: Uint8Array): AnalyzedRuns {
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const fail = (): never => {
    throw Object.assign(new Error('The word analysis could not be read'), { code: 'bad_response' });
  };
  if (bytes.byteLength < 12 || view.getUint32(0, true) !== ANALYZED_RUNS_BYTES_VERSION) fail();
  const width = view.getUint32(4, true);
  if (width !== 2 && width !== 4) fail();
  const runCount = view.getUint32(8, true);
  let at = 12;
  if (at + 4 * runCount > bytes.byteLength) fail();
  const counts: number[] = [];
  let total = 0;
  for (let i = 0; i < runCount; i++, at += 4) {
    const count = view.getUint32(at, true);
    counts.push(count);
    total += count;
  }
  if (at + width * total > bytes.byteLength) fail();
  const Values = width === 2 ? Uint16Array : Int32Array;
  const aligned = (bytes.byteOffset + at) % width === 0;
  const source = aligned ? bytes : bytes.slice(at, at + width * total);
  const values = new Values(source.buffer as ArrayBuffer, aligned ? bytes.byteOffset + at : 0, total);
  const runs: ArrayLike<number>[] = [];
  let from = 0;
  for (const count of counts) {
    runs.push(values.subarray(from, from + count));
    from += count;
  }
  at += width * total;
  at += (4 - (at % 4)) % 4;
  const table = JSON.parse(new TextDecoder().decode(bytes.subarray(at))) as { lang: string; words: AnalyzedWord[] };
  return { lang: table.lang, words: table.words, runs };
}

export interface RunText {
  text: string;
  lang?: string;
}

export interface StateChange {
  key: string;
  surface: string;
  state: VocabState;
}

export interface LookupRecord {
  key: string;
  lang: string;
  headword: string;
  lemma?: string;
  sentence?: string;
  bookHash?: string;
  cfi?: string;
  count: number;
  firstAt: number;
  lastAt: number;
}

export interface LookupInput {
  lang: string;
  headword: string;
  lemma?: string;
  sentence?: string;
  bookHash?: string;
  cfi?: string;
}

/** One call per loaded section: offsets, keys and states of every counted word. */
export async function analyzeRuns(lang: string, runs: readonly (string | RunText)[]): Promise<AnalyzedRuns> {
  const reply = await invoke<AnalyzedRuns | Uint8Array>('vocab.analyzeRuns', { lang, runs, format: 'bytes' });
  return reply instanceof Uint8Array ? decodeAnalyzedRuns(reply) : reply;
}

/** Sets the state of every distinct word of `text` ("new" deletes the records). */
export function setState(
  text: string,
  lang: string,
  state: VocabState,
): Promise<{ lang: string; changes: StateChange[] }> {
  return invoke('vocab.setState', { text, lang, state });
}

export function stateOf(text: string, lang: string): Promise<VocabState> {
  return invoke<VocabState>('vocab.stateOf', { text, lang });
}

export function knownStats(states: readonly VocabState[]): Promise<KnownStats> {
  return invoke<KnownStats>('vocab.knownStats', { states });
}

/** Counts of the stored words, of one language or of all. */
export function storedStateCounts(lang?: string): Promise<StateCounts> {
  return invoke<StateCounts>('vocab.stateCounts', lang ? { lang } : {});
}

export function loadByLang(lang: string): Promise<VocabRecord[]> {
  return invoke<VocabRecord[]>('vocab.loadByLang', { lang });
}

export function allLookups(): Promise<LookupRecord[]> {
  return invoke<LookupRecord[]>('vocab.allLookups');
}

/** Records the look-up only while passive capture is on; null otherwise. */
export function captureLookup(input: LookupInput): Promise<LookupRecord | null> {
  return invoke<LookupRecord | null>('vocab.captureLookup', { ...input });
}

export function isCapturableLookupQuery(query: string): Promise<boolean> {
  return invoke<boolean>('vocab.isCapturableLookupQuery', { query });
}

export function removeLookup(key: string): Promise<boolean> {
  return invoke<boolean>('vocab.removeLookup', { key });
}

export async function clearLookups(): Promise<void> {
  await invoke('vocab.clearLookups');
}

/** Marks the entry's word known or ignored, then drops the entry. */
export function resolveLookup(key: string, state: 'known' | 'ignored'): Promise<{ change: StateChange | null }> {
  return invoke('vocab.resolveLookup', { key, state });
}
