// Connects the word-state controller to the reader engine: the engine's vocab
// bridge hands over each loaded section document, this finds its runs and
// paints into it; relocations tell the controller which section is current.

import type { BookHandle } from '../reader/engine/book-handle';
import type { SectionContext } from '../reader/engine/layers';
import { collectRuns, ensureVocabStyle, paintRuns, resetSection } from './section-runs';
import type { VocabLayer } from './word-state-controller';

export interface SectionRuns {
  doc: Document;
  runs: Text[];
}

export interface EngineVocabLayer extends VocabLayer {
  /** The runs of a loaded section, for hit-testing taps against analysed tokens. */
  section(index: number): SectionRuns | undefined;
}

export function engineVocabLayer(handle: Pick<BookHandle, 'bridges' | 'on' | 'position'>): EngineVocabLayer {
  const sections = new Map<number, SectionRuns>();
  let detach: (() => void) | null = null;
  let offRelocate: (() => void) | null = null;

  return {
    section: (index) => sections.get(index),
    observe(callbacks) {
      const reset = (index: number) => {
        const held = sections.get(index);
        if (!held) return;
        resetSection(held.doc);
        sections.delete(index);
        callbacks.onReset(index);
      };
      detach = handle.bridges.vocab.attach({
        observe(section: SectionContext) {
          const held = sections.get(section.index);
          if (held?.doc === section.doc) return;
          if (held) reset(section.index);
          const runs = collectRuns(section.doc);
          if (runs.length === 0) return;
          ensureVocabStyle(section.doc);
          sections.set(section.index, { doc: section.doc, runs });
          callbacks.onSection(
            section.index,
            runs.map((run, index) => ({ index, text: run.data })),
          );
        },
        teardown(section: SectionContext | null) {
          if (section) reset(section.index);
        },
      });
      // The controller reports the share once the current section is analysed.
      const current = () => callbacks.onCurrentSection(handle.position()?.section.current ?? null);
      offRelocate = handle.on('relocate', current);
      current();
    },
    paint(index, entries) {
      const held = sections.get(index);
      if (held) paintRuns(held.doc, held.runs, entries);
    },
    teardown() {
      offRelocate?.();
      offRelocate = null;
      const off = detach;
      detach = null;
      off?.();
      for (const index of [...sections.keys()]) {
        const held = sections.get(index)!;
        resetSection(held.doc);
        sections.delete(index);
      }
    },
  };
}
