// Which word a tap hit: the caret position under the point, matched against
// the section's analysed tokens (the core's segmentation, so the word the
// reader taps is the word the colouring shows), and its sentence, segmented
// by the core as well.

import { invoke } from '../host/ipc';
import type { AnalyzedRuns } from './api';

const NOT_WORDS =
  'code, pre, kbd, samp, var, tt, math, script, style, svg, textarea, a, [data-mirel-tx], [data-mirel-rt]';
const BLOCKS = 'p, li, h1, h2, h3, h4, h5, h6, blockquote, dd, dt, div, td, th';

interface CaretDocument {
  caretPositionFromPoint?(x: number, y: number): { offsetNode: Node; offset: number } | null;
  caretRangeFromPoint?(x: number, y: number): Range | null;
}

/** The text node and offset under a point of the document's viewport, or null. */
export function caretAt(doc: Document, x: number, y: number): { node: Text; offset: number } | null {
  const d = doc as unknown as CaretDocument;
  let node: Node | null = null;
  let offset = 0;
  if (d.caretPositionFromPoint) {
    const pos = d.caretPositionFromPoint(x, y);
    if (pos) ({ offsetNode: node, offset } = pos);
  } else if (d.caretRangeFromPoint) {
    const range = d.caretRangeFromPoint(x, y);
    if (range) {
      node = range.startContainer;
      offset = range.startOffset;
    }
  }
  if (!node || !isWordNode(node)) return null;
  return { node, offset };
}

/** A text node with a letter, outside code, links, inserted translations and readings. */
export function isWordNode(node: Node): node is Text {
  if (node.nodeType !== Node.TEXT_NODE) return false;
  const text = node as Text;
  return /\p{L}/u.test(text.data) && !text.parentElement?.closest(NOT_WORDS);
}

/**
 * The token of run `run` containing `offset`, ends included; at the end of one
 * token and the start of the next, the later one.
 */
export function tokenAt(
  analysis: AnalyzedRuns,
  run: number,
  offset: number,
): { start: number; end: number; word: number } | null {
  const triples = analysis.runs[run];
  if (!triples) return null;
  let found: { start: number; end: number; word: number } | null = null;
  for (let i = 0; i + 2 < triples.length; i += 3) {
    const start = triples[i]!;
    const end = triples[i + 1]!;
    if (start <= offset && offset <= end) found = { start, end, word: triples[i + 2]! };
    if (start > offset) break;
  }
  return found;
}

/** The block's text and where `node` + `offset` falls in it. */
export function blockTextAround(node: Text, offset: number): { text: string; offset: number } {
  const block = node.parentElement?.closest(BLOCKS) ?? node.parentElement;
  if (!block) return { text: node.data, offset };
  const doc = node.ownerDocument;
  const walker = doc.createTreeWalker(block, NodeFilter.SHOW_TEXT);
  let text = '';
  let at = -1;
  for (let n = walker.nextNode(); n; n = walker.nextNode()) {
    if (n === node) at = text.length + offset;
    text += (n as Text).data;
  }
  if (at < 0) at = Math.max(0, text.indexOf(node.data)) + offset;
  return { text, offset: at };
}

/** The trimmed sentence of `text` containing `offset` (ends included, the later one preferred). */
export async function sentenceAt(text: string, offset: number, lang: string): Promise<string> {
  if (!text.trim()) return '';
  const spans = await invoke<{ start: number; end: number; text: string }[]>('lang.segmentSentences', { text, lang });
  let found: string | null = null;
  for (const span of spans) {
    if (span.start <= offset && offset <= span.end) found = span.text;
  }
  return (found ?? text).trim();
}
