// The word-state controller of an open book: analyses each loaded section's
// runs once in the core (tokens, keys and states in one round trip), paints
// new and learning words, reports the known share of the current section, and
// repaints after a state change from the changes the core reports, without
// analysing again.

import {
  analyzeRuns,
  knownStats,
  setState as storeState,
  type AnalyzedRuns,
  type KnownStats,
  type VocabState,
} from './api';
import { applyStateChanges, paintEntries, tokenStates, type PaintEntry } from './word-layer';

/** What the reader engine's vocab layer offers (one per open book). */
export interface VocabLayer {
  observe(callbacks: {
    onSection(index: number, runs: readonly { index: number; text: string }[]): void;
    onReset(index: number): void;
    onCurrentSection(index: number | null): void;
  }): void;
  paint(index: number, entries: readonly PaintEntry[]): void;
  teardown: () => void;
}

export interface WordStateController {
  readonly enabled: boolean;
  enable(): Promise<void>;
  disable(): void;
  refresh(): Promise<void>;
  destroy(): void;
  setState(text: string, state: VocabState): Promise<void>;
  stateOf(text: string): Promise<VocabState>;
  /** The analysed runs of a loaded section, for hit-testing taps. */
  analysisOf(index: number): AnalyzedRuns | undefined;
}

export interface WordStateOptions {
  layer: VocabLayer;
  /** The book's language; "en" when empty or "auto". */
  lang: string;
  /** The known share of the current section, or null when there is none. */
  onKnownShare: (stats: KnownStats | null) => void;
}

function bookLang(lang: string): string {
  const trimmed = lang.trim();
  return trimmed === '' || trimmed === 'auto' ? 'en' : trimmed;
}

export function createWordStateController({ layer, lang, onKnownShare }: WordStateOptions): WordStateController {
  const language = bookLang(lang);
  const sections = new Map<number, { texts: string[]; analysis: AnalyzedRuns }>();
  let current: number | null = null;
  let enabled = false;
  let generation = 0;

  const reportShare = async () => {
    const section = current === null ? undefined : sections.get(current);
    if (!section) {
      onKnownShare(null);
      return;
    }
    const asked = generation;
    const stats = await knownStats(tokenStates(section.analysis));
    if (enabled && asked === generation) onKnownShare(stats);
  };

  const analyse = async (index: number, texts: string[]) => {
    const asked = generation;
    const analysis = await analyzeRuns(language, texts);
    if (!enabled || asked !== generation) return;
    sections.set(index, { texts, analysis });
    layer.paint(index, paintEntries(analysis));
    if (index === current) await reportShare();
  };

  const observe = () =>
    layer.observe({
      onSection: (index, runs) => {
        void analyse(
          index,
          runs.map((run) => run.text),
        ).catch(() => {});
      },
      onReset: (index) => {
        sections.delete(index);
      },
      onCurrentSection: (index) => {
        current = index;
        void reportShare().catch(() => {});
      },
    });

  const controller: WordStateController = {
    get enabled() {
      return enabled;
    },
    enable() {
      if (!enabled) {
        enabled = true;
        generation++;
        observe();
      }
      return Promise.resolve();
    },
    disable() {
      if (!enabled) return;
      enabled = false;
      generation++;
      layer.teardown();
      sections.clear();
      onKnownShare(null);
    },
    async refresh() {
      if (!enabled) return;
      // States changed elsewhere (sync, another window): ask again for every section.
      await Promise.all([...sections.entries()].map(([index, section]) => analyse(index, section.texts)));
      await reportShare();
    },
    destroy() {
      controller.disable();
    },
    async setState(text, state) {
      const { changes } = await storeState(text, language, state);
      if (changes.length === 0) return;
      for (const [index, section] of sections) {
        if (applyStateChanges(section.analysis, language, changes)) layer.paint(index, paintEntries(section.analysis));
      }
      await reportShare();
    },
    analysisOf(index) {
      return sections.get(index)?.analysis;
    },
    async stateOf(text) {
      const analysis = await analyzeRuns(language, [text]);
      const first = analysis.runs[0];
      if (!first || first.length < 3) return 'new';
      return analysis.words[first[2]!]?.state ?? 'new';
    },
  };
  return controller;
}
