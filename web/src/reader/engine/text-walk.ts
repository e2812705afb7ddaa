// The visible text of a section document as one string, with the way back
// from string offsets to DOM ranges. Readings and glosses inserted by the
// reading aids are left out, as CFIs leave them out.

import { cfiNodeFilter } from './cfi';

// A book's XHTML page may lack a body or a head, though the DOM types call
// both always present; these give them as they may really be.

export function bodyOf(doc: Document): HTMLElement | null {
  return doc.body;
}

/** Where a page's text lives: its body, else its root element. */
export function textRoot(doc: Document): HTMLElement {
  return bodyOf(doc) ?? doc.documentElement;
}

function headOf(doc: Document): HTMLHeadElement | null {
  return doc.head;
}

/** Where a style sheet for the page goes: its head, else its root element. */
export function styleRoot(doc: Document): HTMLElement {
  return headOf(doc) ?? doc.documentElement;
}

export interface TextIndex {
  nodes: Text[];
  /** starts[k] is the offset of nodes[k] in `text`. */
  starts: number[];
  text: string;
}

const EXCLUDED = new Set(['script', 'style', 'template', 'noscript']);

export function textNodesOf(root: Node): Text[] {
  const out: Text[] = [];
  const walk = (node: Node) => {
    for (let child = node.firstChild; child; child = child.nextSibling) {
      if (child.nodeType === 3 || child.nodeType === 4) out.push(child as Text);
      else if (child.nodeType === 1) {
        if (cfiNodeFilter(child) === 'skip') continue;
        if (EXCLUDED.has((child as Element).localName)) continue;
        walk(child);
      }
    }
  };
  walk(root);
  return out;
}

export function indexText(root: Node): TextIndex {
  const nodes = textNodesOf(root);
  const starts: number[] = [];
  let text = '';
  for (const n of nodes) {
    starts.push(text.length);
    text += n.data;
  }
  return { nodes, starts, text };
}

function locate(index: TextIndex, offset: number, preferNext: boolean): { node: Text; offset: number } | null {
  const { nodes, starts } = index;
  if (nodes.length === 0) return null;
  let lo = 0;
  let hi = nodes.length - 1;
  // The last node starting at or before `offset`.
  while (lo < hi) {
    const mid = (lo + hi + 1) >> 1;
    if (starts[mid]! <= offset) lo = mid;
    else hi = mid - 1;
  }
  let k = lo;
  if (!preferNext) {
    // An end offset at a seam belongs to the earlier node.
    while (k > 0 && starts[k] === offset) k -= 1;
  } else {
    while (k < nodes.length - 1 && offset - starts[k]! >= nodes[k]!.length && starts[k + 1] === offset) k += 1;
  }
  const node = nodes[k]!;
  return { node, offset: Math.max(0, Math.min(node.length, offset - starts[k]!)) };
}

/** The DOM range of `text.slice(start, end)`. */
export function rangeFromOffsets(index: TextIndex, start: number, end: number): Range | null {
  const a = locate(index, start, true);
  const b = locate(index, end, false);
  if (!a || !b) return null;
  const range = a.node.ownerDocument.createRange();
  range.setStart(a.node, a.offset);
  range.setEnd(b.node, b.offset);
  return range;
}

export interface MatchOptions {
  matchCase?: boolean;
  matchWholeWords?: boolean;
  locale?: string;
}
