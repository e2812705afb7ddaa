// The renderer side of the word layer, per section document: which text nodes
// are runs, and painting word states as named custom highlights in the
// document's own highlight registry. The book's markup is never changed, so
// CFIs, selections and reading aids are unaffected.

import { bodyOf, styleRoot } from '../reader/engine/text-walk';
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
  const body = bodyOf(doc);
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
  styleRoot(doc).appendChild(style);
}

type PaintState = 'new' | 'learning';

interface HighlightSet {
  add(range: AbstractRange): unknown;
  delete(range: AbstractRange): boolean;
  readonly size: number;
}

interface HighlightWindow {
  CSS?: { highlights?: Map<string, unknown> };
  Highlight?: new (...ranges: AbstractRange[]) => HighlightSet;
  StaticRange?: new (init: StaticRangeInit) => AbstractRange;
}

interface Platform {
  registry: Map<string, unknown>;
  Highlight: new (...ranges: AbstractRange[]) => HighlightSet;
  StaticRange?: new (init: StaticRangeInit) => AbstractRange;
}

function platformOf(doc: Document): Platform | null {
  const win = doc.defaultView as unknown as HighlightWindow | null;
  const registry = win?.CSS?.highlights;
  const Highlight = win?.Highlight;
  return registry && Highlight ? { registry, Highlight, StaticRange: win?.StaticRange } : null;
}

// What is painted in a section document, so that a state change moves only
// the ranges whose state changed: a chapter has tens of thousands of words,
// and building every range again costs more than a frame.
interface Painted {
  runs: readonly Text[];
  items: Map<number, { range: AbstractRange; state: PaintState }>;
  highlights: Record<PaintState, HighlightSet>;
}

const paintedDocs = new WeakMap<Document, Painted>();

// Run and start identify a token: a run shorter than 2^32 code units is safe.
const itemKey = (run: number, start: number) => run * 0x100000000 + start;

/** Paints `entries` over `runs`; entries out of range are skipped. Without custom highlights nothing is painted. */
export function paintRuns(doc: Document, runs: readonly Text[], entries: readonly PaintEntry[]): void {
  const platform = platformOf(doc);
  if (!platform) return;
  let painted = paintedDocs.get(doc);
  if (painted?.runs !== runs) {
    clearPainted(doc, platform);
    painted = {
      runs,
      items: new Map(),
      highlights: { new: new platform.Highlight(), learning: new platform.Highlight() },
    };
    paintedDocs.set(doc, painted);
  }
  const { items, highlights } = painted;
  const wanted = new Set<number>();
  for (const entry of entries) {
    const node = runs[entry.run];
    if (!node || entry.start < 0 || entry.end <= entry.start || entry.end > node.data.length) continue;
    const key = itemKey(entry.run, entry.start);
    wanted.add(key);
    const held = items.get(key);
    if (held?.state === entry.state) continue;
    if (held) {
      highlights[held.state].delete(held.range);
      held.state = entry.state;
      highlights[entry.state].add(held.range);
      continue;
    }
    // Static ranges cost nothing on later edits of the document; the layer
    // repaints after any layer that replaces text nodes.
    const range = platform.StaticRange
      ? new platform.StaticRange({
          startContainer: node,
          startOffset: entry.start,
          endContainer: node,
          endOffset: entry.end,
        })
      : (() => {
          const live = doc.createRange();
          live.setStart(node, entry.start);
          live.setEnd(node, entry.end);
          return live;
        })();
    items.set(key, { range, state: entry.state });
    highlights[entry.state].add(range);
  }
  if (wanted.size !== items.size) {
    for (const [key, held] of items) {
      if (wanted.has(key)) continue;
      highlights[held.state].delete(held.range);
      items.delete(key);
    }
  }
  for (const state of ['new', 'learning'] as const) {
    const name = HIGHLIGHT_NAMES[state];
    if (highlights[state].size > 0) {
      if (platform.registry.get(name) !== highlights[state]) platform.registry.set(name, highlights[state]);
    } else {
      platform.registry.delete(name);
    }
  }
}

function clearPainted(doc: Document, platform: Platform | null): void {
  paintedDocs.delete(doc);
  platform?.registry.delete(HIGHLIGHT_NAMES.new);
  platform?.registry.delete(HIGHLIGHT_NAMES.learning);
}

/** Removes the section's highlights and style. */
export function resetSection(doc: Document): void {
  clearPainted(doc, platformOf(doc));
  doc.getElementById(VOCAB_STYLE_ID)?.remove();
}
