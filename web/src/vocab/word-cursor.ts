// The keyboard word cursor: selects the word at the reading position, then
// the next or previous word, node by node through the section, skipping code,
// links, inserted translations and readings. Words are the core's tokens of
// each text node, asked once per node.

import { cfiFromRange, cfiToRange } from '../reader/engine/cfi';
import type { BookHandle, SelectionInfo } from '../reader/engine/book-handle';
import { analyzeRuns } from './api';
import { isWordNode } from './word-hit';

interface Cursor {
  doc: Document;
  index: number;
  node: Text;
  start: number;
  end: number;
}

export interface WordCursor {
  /** The word at or after the reading position, selected; null when there is none. */
  selectReadingWord(): Promise<SelectionInfo | null>;
  step(direction: 1 | -1): Promise<SelectionInfo | null>;
  clear(): void;
}

type Span = [number, number];

function nextWordNode(doc: Document, from: Node, direction: 1 | -1): Text | null {
  const walker = doc.createTreeWalker(doc.body, NodeFilter.SHOW_TEXT, {
    acceptNode: (n) => (isWordNode(n) ? NodeFilter.FILTER_ACCEPT : NodeFilter.FILTER_SKIP),
  });
  walker.currentNode = from;
  return (direction === 1 ? walker.nextNode() : walker.previousNode()) as Text | null;
}

export function createWordCursor(
  handle: Pick<BookHandle, 'paginator' | 'position' | 'book' | 'clearSelection'>,
  lang: string,
): WordCursor {
  const words = new WeakMap<Text, Promise<Span[]>>();
  let cursor: Cursor | null = null;

  const wordsOf = (node: Text): Promise<Span[]> => {
    let found = words.get(node);
    if (!found) {
      found = analyzeRuns(lang, [node.data]).then((analysis) => {
        const triples = analysis.runs[0] ?? [];
        const spans: Span[] = [];
        for (let i = 0; i + 2 < triples.length; i += 3) spans.push([triples[i]!, triples[i + 1]!]);
        return spans;
      });
      words.set(node, found);
    }
    return found;
  };

  const select = (doc: Document, index: number, node: Text, [start, end]: Span): SelectionInfo | null => {
    const range = doc.createRange();
    range.setStart(node, start);
    range.setEnd(node, end);
    const text = range.toString().trim();
    if (!text) return null;
    const selection = doc.getSelection();
    selection?.removeAllRanges();
    selection?.addRange(range);
    (node.parentElement ?? doc.body).scrollIntoView?.({ block: 'nearest', inline: 'nearest' });
    cursor = { doc, index, node, start, end };
    const view = handle.paginator.currentView;
    const rect = range.getBoundingClientRect();
    return {
      cfi: cfiFromRange(range, handle.book.sections[index]?.cfi),
      text,
      rect: view ? handle.paginator.rectInHost(view, rect) : rect,
    };
  };

  // The first word of `node` passing `accept`, else of the following nodes.
  const walk = async (
    doc: Document,
    index: number,
    node: Text | null,
    direction: 1 | -1,
    accept: (span: Span, node: Text) => boolean,
  ): Promise<SelectionInfo | null> => {
    for (let n = node; n; n = nextWordNode(doc, n, direction)) {
      const spans = await wordsOf(n);
      const ordered = direction === 1 ? spans : [...spans].reverse();
      const hit = ordered.find((span) => accept(span, n));
      if (hit) return select(doc, index, n, hit);
    }
    return null;
  };

  const current = () => {
    const view = handle.paginator.currentView;
    return view?.doc ? { doc: view.doc, index: view.index } : null;
  };

  const cursorApi: WordCursor = {
    async selectReadingWord() {
      const at = current();
      if (!at) return null;
      const { doc, index } = at;
      const cfi = handle.position()?.cfi;
      const range = cfi ? cfiToRange(doc, cfi) : null;
      let node: Node | null = range?.startContainer ?? doc.body;
      let offset = range?.startOffset ?? 0;
      if (node?.nodeType === Node.ELEMENT_NODE) {
        node = node.childNodes[offset] ?? node;
        offset = 0;
      }
      if (node && isWordNode(node)) {
        const start = node;
        return walk(doc, index, start, 1, (span, n) => n !== start || span[1] >= offset);
      }
      return walk(doc, index, node ? nextWordNode(doc, node, 1) : null, 1, () => true);
    },
    async step(direction) {
      const at = current();
      if (!cursor || cursor.doc !== at?.doc || !cursor.node.isConnected) return cursorApi.selectReadingWord();
      const { doc, index, node, start, end } = cursor;
      return walk(doc, index, node, direction, (span, n) =>
        n !== node ? true : direction === 1 ? span[0] >= end : span[1] <= start,
      );
    },
    clear() {
      cursor = null;
      handle.clearSelection();
    },
  };
  return cursorApi;
}
