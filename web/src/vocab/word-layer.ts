// The page side of the word layer for one analysed section: which ranges to
// paint, which states the known share counts, and how a state change reaches
// the words already analysed (no second analysis, no second round trip).

import type { AnalyzedRuns, StateChange, VocabState } from './api';

/** A range to paint: run index, UTF-16 offsets in the run's text, state. */
export interface PaintEntry {
  run: number;
  start: number;
  end: number;
  state: 'new' | 'learning';
}

/** Every token whose word is new or learning, in run and text order. */
export function paintEntries(section: AnalyzedRuns): PaintEntry[] {
  const out: PaintEntry[] = [];
  section.runs.forEach((tokens, run) => {
    for (let i = 0; i + 2 < tokens.length; i += 3) {
      const state = section.words[tokens[i + 2]!]?.state;
      if (state === 'new' || state === 'learning') out.push({ run, start: tokens[i]!, end: tokens[i + 1]!, state });
    }
  });
  return out;
}

/** The state of every token (not every distinct word), as the known share counts them. */
export function tokenStates(section: AnalyzedRuns): VocabState[] {
  const out: VocabState[] = [];
  for (const tokens of section.runs) {
    for (let i = 2; i < tokens.length; i += 3) {
      const word = section.words[tokens[i]!];
      if (word) out.push(word.state);
    }
  }
  return out;
}

/**
 * Applies the changes `vocab.setState` reported for `lang` to the section's
 * words; true when a word of this section changed, so it must be repainted.
 */
export function applyStateChanges(section: AnalyzedRuns, lang: string, changes: readonly StateChange[]): boolean {
  if (changes.length === 0) return false;
  const byKey = new Map(changes.map((c) => [c.key, c.state]));
  let changed = false;
  for (const word of section.words) {
    if (word.lang !== lang) continue;
    const state = byKey.get(word.key);
    if (state !== undefined && state !== word.state) {
      word.state = state;
      changed = true;
    }
  }
  return changed;
}
