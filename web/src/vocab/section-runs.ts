// The renderer side of the word layer, per section document: which text nodes
// are runs, and painting word states as named custom highlights in the
// document's own highlight registry. The book's markup is never changed, so
// CFIs, selections and reading aids are unaffected.

import type { PaintEntry } from './word-layer';

const EXCLUDED = 'code, pre, kbd, samp, var, tt, math, script, style, svg, textarea, [data-mirel-tx]';
const LETTER = /\p{L}/u;
export const VOCAB_STYLE_ID = 'mirel-vocab-style';
export const HIGHLIGHT_NAMES = { new: 'mirel-vocab-new', learning: 'mirel-vocab-learning' } as const;

const STYLE = `::highlight(mirel-vocab-new) {
  background-color: rgba(56, 132, 255, 0.2);
  text-decoration: underline dotted rgba(40, 110, 235, 0.9) 1.5px;
  text-underline-offset: 0.16em;
}
::highlight(mirel-vocab-learning) {
  background-color: rgba(245, 176, 65, 0.42);
  text-decoration: underline solid rgba(214, 130, 12, 0.9) 2px;
  text-underline-offset: 0.16em;
}`;

/** Text nodes of the body, in document order, with a letter and outside code-like and inserted markup. */
export function collectRuns(doc: Document): Text[] {
  const body = doc.body;
  if (!body) return [];
  const runs: Text[] = [];
  const walker = doc.createTreeWalker(body, NodeFilter.SHOW_TEXT);
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    const text = node as Text;
    if (!LETTER.test(text.data)) continue;
    if (text.parentElement?.closest(EXCLUDED)) continue;
    runs.push(text);
  }
  return runs;
}

export function ensureVocabStyle(doc: Document): void {
  if (doc.getElementById(VOCAB_STYLE_ID)) return;
  const style = doc.createElement('style');
  style.id = VOCAB_STYLE_ID;
  style.textContent = STYLE;
  (doc.head ?? doc.documentElement).appendChild(style);
}

interface HighlightWindow {
  CSS?: { highlights?: Map<string, unknown> };
  Highlight?: new (...ranges: Range[]) => unknown;
}

function registryOf(doc: Document): { registry: Map<string, unknown>; Highlight: new (...ranges: Range[]) => unknown } | null {
  const win = doc.defaultView as unknown as HighlightWindow | null;
  const registry = win?.CSS?.highlights;
  const Highlight = win?.Highlight;
  return registry && Highlight ? { registry, Highlight } : null;
}

/** Paints `entries` over `runs`; entries out of range are skipped. Without custom highlights nothing is painted. */
export function paintRuns(doc: Document, runs: readonly Text[], entries: readonly PaintEntry[]): void {
  const platform = registryOf(doc);
  if (!platform) return;
  const byState: Record<'new' | 'learning', Range[]> = { new: [], learning: [] };
  for (const entry of entries) {
    const node = runs[entry.run];
    if (!node || entry.start < 0 || entry.end <= entry.start || entry.end > node.data.length) continue;
    const range = doc.createRange();
    range.setStart(node, entry.start);
    range.setEnd(node, entry.end);
    byState[entry.state].push(range);
  }
  for (const state of ['new', 'learning'] as const) {
    const name = HIGHLIGHT_NAMES[state];
    if (byState[state].length > 0) platform.registry.set(name, new platform.Highlight(...byState[state]));
    else platform.registry.delete(name);
  }
}

/** Removes the section's highlights and style. */
export function resetSection(doc: Document): void {
  const platform = registryOf(doc);
  platform?.registry.delete(HIGHLIGHT_NAMES.new);
  platform?.registry.delete(HIGHLIGHT_NAMES.learning);
  doc.getElementById(VOCAB_STYLE_ID)?.remove();
}
