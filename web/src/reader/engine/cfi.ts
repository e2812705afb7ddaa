// EPUB canonical fragment identifiers over section documents.
//
// A CFI names a point or a range as a path of child steps: elements take even
// indices (2, 4, …), runs of text between them odd ones (1, 3, …), and a
// terminal ":offset" counts UTF-16 code units into the run. The first part,
// before "!", is the step into the spine ("/6/N"); the rest is relative to
// the section document's root element.
//
// Markup inserted by the reading aids must not move positions, so every walk
// goes through `cfiNodeFilter`: readings and glosses are skipped with their
// content, and the ruby and gloss wrappers are passed through (their children
// count as children of their parent). Text on both sides of a skipped or
// passed-through element joins one run, exactly as before the insertion.

export interface CfiStep {
  index: number;
  /** The id assertion, `[id]`, of an element step. */
  id?: string;
  /** Character offset of a terminal step. */
  offset?: number;
  /** Text assertion of a terminal step (kept, not checked). */
  assertion?: string;
}

/** Steps of each indirection segment, split at "!". */
export type CfiPath = CfiStep[][];

export interface ParsedCfi {
  /** A point, or the common parent of a range. */
  parent: CfiPath;
  /** For a range: the start and end, relative to the parent's last segment. */
  start?: CfiStep[];
  end?: CfiStep[];
}

export type NodeDisposition = 'accept' | 'skip' | 'pass';

const READING_ATTRS = ['data-mirel-rt', 'data-mirel-ww-rt'];
const WRAPPER_ATTRS = ['data-mirel-ruby', 'data-mirel-ww'];

/** How CFIs treat a node: counted, ignored with its content, or passed through. */
export function cfiNodeFilter(node: Node): NodeDisposition {
  if (node.nodeType !== 1) return 'accept';
  const el = node as Element;
  if (READING_ATTRS.some((a) => el.hasAttribute(a))) return 'skip';
  if (WRAPPER_ATTRS.some((a) => el.hasAttribute(a))) return 'pass';
  return 'accept';
}

const isText = (n: Node) => n.nodeType === 3 || n.nodeType === 4;

/** The children of `parent` as CFIs see them: elements and text, wrappers flattened. */
export function cfiChildren(parent: Node): Node[] {
  const out: Node[] = [];
  for (let child = parent.firstChild; child; child = child.nextSibling) {
    if (child.nodeType === 1) {
      const how = cfiNodeFilter(child);
      if (how === 'skip') continue;
      if (how === 'pass') out.push(...cfiChildren(child));
      else out.push(child);
    } else if (isText(child)) {
      out.push(child);
    }
    // Comments and processing instructions do not count, and do not split runs.
  }
  return out;
}

/** An element or a text run (consecutive text nodes) with its CFI index. */
interface Chunk {
  index: number;
  element?: Element;
  texts: Text[];
}

function chunksOf(parent: Node): Chunk[] {
  const chunks: Chunk[] = [];
  let run: Text[] | null = null;
  let index = 0;
  for (const node of cfiChildren(parent)) {
    if (node.nodeType === 1) {
      if (run === null) index += 1; // empty run before this element
      index += 1;
      chunks.push({ index, element: node as Element, texts: [] });
      run = null;
    } else {
      if (run === null) {
        index += 1;
        run = [];
        chunks.push({ index, texts: run });
      }
      run.push(node as Text);
    }
  }
  return chunks;
}

// ---------------------------------------------------------------------------
// Text form.

const SPECIAL = /[\^[\](),;=]/g;
const escapeCfi = (s: string) => s.replace(SPECIAL, '^$&');

function stepText(step: CfiStep): string {
  let s = `/${step.index}`;
  if (step.id) s += `[${escapeCfi(step.id)}]`;
  if (step.offset !== undefined) {
    s += `:${step.offset}`;
    if (step.assertion) s += `[${escapeCfi(step.assertion)}]`;
  }
  return s;
}

const pathText = (path: CfiPath) => path.map((seg) => seg.map(stepText).join('')).join('!');

export function cfiToString(cfi: ParsedCfi): string {
  let s = pathText(cfi.parent);
  if (cfi.start && cfi.end) s += `,${cfi.start.map(stepText).join('')},${cfi.end.map(stepText).join('')}`;
  return `epubcfi(${s})`;
}

export function isCfi(text: string): boolean {
  return /^epubcfi\(.*\)$/s.test(text.trim());
}

/** Parses "epubcfi(…)" (or the bare path); null when it is not a CFI. */
export function parseCfi(text: string): ParsedCfi | null {
  let s = text.trim();
  const m = /^epubcfi\((.*)\)$/s.exec(s);
  if (m) s = m[1]!;
  let i = 0;
  const peek = () => s[i];

  const readBracket = (): string | null => {
    if (peek() !== '[') return '';
    i += 1;
    let out = '';
    while (i < s.length && s[i] !== ']') {
      if (s[i] === '^' && i + 1 < s.length) i += 1;
      out += s[i];
      i += 1;
    }
    if (s[i] !== ']') return null;
    i += 1;
    return out;
  };
  const readInt = (): number | null => {
    const start = i;
    while (i < s.length && s[i]! >= '0' && s[i]! <= '9') i += 1;
    return i === start ? null : Number(s.slice(start, i));
  };
  const readSteps = (): CfiPath | null => {
    const path: CfiPath = [[]];
    while (i < s.length) {
      const c = peek();
      if (c === '!') {
        path.push([]);
        i += 1;
        continue;
      }
      if (c === ',') break;
      const seg = path[path.length - 1]!;
      if (c === '/') {
        i += 1;
        const index = readInt();
        if (index === null) return null;
        const step: CfiStep = { index };
        const id = readBracket();
        if (id === null) return null;
        if (id) {
          // "[id;s=…]" keeps only the id.
          const bare = id.split(';')[0]!;
          if (bare) step.id = bare;
        }
        seg.push(step);
      } else if (c === ':') {
        i += 1;
        const offset = readInt();
        const last = seg[seg.length - 1];
        if (offset === null || !last) return null;
        last.offset = offset;
        const assertion = readBracket();
        if (assertion === null) return null;
        if (assertion) {
          const text = assertion.split(';')[0]!;
          if (text) last.assertion = text;
        }
      } else if (c === '~' || c === '@') {
        // Temporal and spatial offsets: read and dropped.
        i += 1;
        while (i < s.length && /[0-9.:]/.test(s[i]!)) i += 1;
      } else {
        return null;
      }
    }
    return path;
  };

  const parent = readSteps();
  if (!parent || parent.every((seg) => seg.length === 0)) return null;
  if (i >= s.length) return { parent };
  i += 1;
  const start = readSteps();
  if (start?.length !== 1) return null;
  if (i >= s.length) {
    // "P/1:0,/1:5": a range written without the comma after its parent. Read as
    // start = the last step of P, end relative to the same parent.
    const seg = parent[parent.length - 1]!;
    const last = seg[seg.length - 1];
    if (last?.offset === undefined || seg.length < 2) return null;
    seg.pop();
    return { parent, start: [last], end: start[0]! };
  }
  if (s[i] !== ',') return null;
  i += 1;
  const end = readSteps();
  if (!end || i < s.length || end.length !== 1) return null;
  return { parent, start: start[0]!, end: end[0]! };
}

/** The start (or end) of a range as a point path; a point stays as it is. */
export function collapseCfi(cfi: ParsedCfi, toEnd = false): CfiPath {
  const local = toEnd ? cfi.end : cfi.start;
  if (!local) return cfi.parent;
  const path = cfi.parent.map((seg) => seg.slice());
  path[path.length - 1]!.push(...local);
  return path;
}

function comparePaths(a: CfiPath, b: CfiPath): number {
  const flat = (p: CfiPath) => p.flat();
  const x = flat(a);
  const y = flat(b);
  for (let k = 0; k < Math.min(x.length, y.length); k++) {
    const d = x[k]!.index - y[k]!.index;
    if (d !== 0) return d < 0 ? -1 : 1;
    const ox = x[k]!.offset;
    const oy = y[k]!.offset;
    if (ox !== undefined || oy !== undefined) {
      const e = (ox ?? 0) - (oy ?? 0);
      if (e !== 0) return e < 0 ? -1 : 1;
    }
  }
  return x.length === y.length ? 0 : x.length < y.length ? -1 : 1;
}

/** Document order of two CFIs (ranges by their start, then their end): −1, 0 or 1. */
export function compareCfi(a: string | ParsedCfi, b: string | ParsedCfi): number {
  const pa = typeof a === 'string' ? parseCfi(a) : a;
  const pb = typeof b === 'string' ? parseCfi(b) : b;
  if (!pa || !pb) return pa ? 1 : pb ? -1 : 0;
  return comparePaths(collapseCfi(pa), collapseCfi(pb)) || comparePaths(collapseCfi(pa, true), collapseCfi(pb, true));
}

// ---------------------------------------------------------------------------
// Generation.

/** The CFI step of a section: "/6/N" with N = (index + 1) × 2. */
export function sectionStep(index: number): string {
  return `/6/${(index + 1) * 2}`;
}

/** The packageless CFI of a whole section. */
export function sectionCfi(index: number): string {
  return `epubcfi(${sectionStep(index)})`;
}

/** The section index of a CFI whose spine step is "/6/N", or null. */
export function sectionIndexOfCfi(cfi: string | ParsedCfi): number | null {
  const parsed = typeof cfi === 'string' ? parseCfi(cfi) : cfi;
  const seg = parsed?.parent[0];
  if (!seg || seg.length < 2 || seg[0]!.index !== 6) return null;
  const n = seg[1]!.index;
  return n >= 2 && n % 2 === 0 ? n / 2 - 1 : null;
}

/** The node as CFIs see it: a passed-through or skipped ancestor is not a step. */
function effectiveParent(node: Node): Node | null {
  let parent = node.parentNode;
  while (parent?.nodeType === 1 && cfiNodeFilter(parent) === 'pass') parent = parent.parentNode;
  return parent;
}

function isIgnored(node: Node): boolean {
  for (let n: Node | null = node; n; n = n.parentNode) {
    if (n.nodeType === 1 && cfiNodeFilter(n) === 'skip') return true;
  }
  return false;
}

/** Steps from the root element down to `el` (the root itself gives none). */
function elementSteps(el: Element): CfiStep[] {
  const steps: CfiStep[] = [];
  const root = el.ownerDocument.documentElement;
  let node: Element = el;
  while (node !== root) {
    const parent = effectiveParent(node);
    if (!parent) break;
    const chunk = chunksOf(parent).find((c) => c.element === node);
    if (!chunk) break;
    const step: CfiStep = { index: chunk.index };
    if (node.id) step.id = node.id;
    steps.unshift(step);
    node = parent as Element;
  }
  return steps;
}

/** A DOM point turned into a point of the filtered tree: the parent element and a terminal step. */
function pointSteps(container: Node, offset: number): CfiStep[] {
  // Points inside ignored markup move to the start of the outermost ignored element.
  if (isIgnored(container)) {
    let top: Node = container;
    for (let n: Node | null = container; n; n = n.parentNode) {
      if (n.nodeType === 1 && cfiNodeFilter(n) === 'skip') top = n;
    }
    return pointBefore(top);
  }
  if (isText(container)) {
    const parent = effectiveParent(container)!;
    const chunk = chunksOf(parent).find((c) => c.texts.includes(container as Text))!;
    let before = 0;
    for (const t of chunk.texts) {
      if (t === container) break;
      before += t.length;
    }
    return [...elementSteps(parent as Element), { index: chunk.index, offset: before + offset }];
  }
  // An element container: the point is before its child at `offset`, or at its end.
  const child = container.childNodes[offset];
  if (child) return pointBefore(child);
  return pointAtEnd(container);
}

/** The point just before `node` in the filtered tree. */
function pointBefore(node: Node): CfiStep[] {
  if (isText(node)) return pointSteps(node, 0);
  if (node.nodeType === 1 && cfiNodeFilter(node) === 'pass') {
    const first = cfiChildren(node)[0];
    if (first) return pointBefore(first);
    return pointAtEnd(node);
  }
  if (node.nodeType === 1 && cfiNodeFilter(node) !== 'skip') {
    const parent = effectiveParent(node)!;
    const chunks = chunksOf(parent);
    const at = chunks.findIndex((c) => c.element === node);
    const prev = chunks[at - 1];
    // The run before an element: its end, or the empty run's index.
    if (prev && !prev.element) {
      const len = prev.texts.reduce((n, t) => n + t.length, 0);
      return [...elementSteps(parent as Element), { index: prev.index, offset: len }];
    }
    return [...elementSteps(parent as Element), { index: chunks[at]!.index - 1, offset: 0 }];
  }
  // Comments, processing instructions and skipped elements: before the next counted node.
  let next = node.nextSibling;
  while (next && !(isText(next) || next.nodeType === 1)) next = next.nextSibling;
  if (next) return pointBefore(next);
  return pointAtEnd(node.parentNode!);
}

function pointAtEnd(container: Node): CfiStep[] {
  let el = container;
  while (el.nodeType === 1 && cfiNodeFilter(el) === 'pass') el = el.parentNode!;
  if (container !== el) {
    // The end of a wrapper is the point after its last counted child.
    const kids = cfiChildren(container);
    const last = kids[kids.length - 1];
    if (last && isText(last)) return pointSteps(last, (last as Text).length);
    let next = container.nextSibling;
    while (next && !(isText(next) || next.nodeType === 1)) next = next.nextSibling;
    if (next) return pointBefore(next);
    return pointAtEnd(container.parentNode!);
  }
  const chunks = chunksOf(el);
  const last = chunks[chunks.length - 1];
  if (last && !last.element) {
    return [
      ...elementSteps(el as Element),
      { index: last.index, offset: last.texts.reduce((n, t) => n + t.length, 0) },
    ];
  }
  return [...elementSteps(el as Element), { index: (last?.index ?? 0) + 1, offset: 0 }];
}

function prefixPath(base: string): CfiStep[] {
  const parsed = parseCfi(base.startsWith('epubcfi(') ? base : `epubcfi(${base})`);
  return parsed ? parsed.parent.flat() : [];
}

/**
 * The CFI of a range (or a collapsed point) in a section document. `base` is
 * the section's step ("/6/4"), or nothing for a CFI local to the document.
 */
export function cfiFromRange(range: Range, base?: string): string {
  const start = pointSteps(range.startContainer, range.startOffset);
  const head: CfiPath = base ? [prefixPath(base)] : [];
  if (range.collapsed) return cfiToString({ parent: [...head, start] });
  const end = pointSteps(range.endContainer, range.endOffset);
  // The common parent: shared element steps, never the terminal ones.
  let common = 0;
  while (
    common < start.length - 1 &&
    common < end.length - 1 &&
    start[common]!.index === end[common]!.index &&
    start[common]!.offset === undefined
  ) {
    common += 1;
  }
  if (common === start.length && common === end.length) return cfiToString({ parent: [...head, start] });
  return cfiToString({
    parent: [...head, start.slice(0, common)],
    start: start.slice(common),
    end: end.slice(common),
  });
}

/** The CFI of a point just before `node`, or of the whole element as a point. */
export function cfiFromNode(node: Node, base?: string): string {
  const head: CfiPath = base ? [prefixPath(base)] : [];
  if (node.nodeType === 1 && cfiNodeFilter(node) === 'accept') {
    return cfiToString({ parent: [...head, elementSteps(node as Element)] });
  }
  return cfiToString({ parent: [...head, pointBefore(node)] });
}

// ---------------------------------------------------------------------------
// Resolution.

interface DomPoint {
  node: Node;
  offset: number;
}

/** A text run's position at `offset`: the node that holds it (the earlier one at a seam). */
function textPoint(texts: Text[], offset: number, preferNext: boolean): DomPoint {
  let left = offset;
  for (let k = 0; k < texts.length; k++) {
    const t = texts[k]!;
    if (left < t.length || (left === t.length && (!preferNext || k === texts.length - 1))) {
      return { node: t, offset: left };
    }
    left -= t.length;
  }
  const last = texts[texts.length - 1]!;
  return { node: last, offset: last.length };
}

function domIndexPoint(node: Node, after: boolean): DomPoint {
  const parent = node.parentNode!;
  const idx = Array.prototype.indexOf.call(parent.childNodes, node) as number;
  return { node: parent, offset: after ? idx + 1 : idx };
}

/** Follows steps from the root element; the point (or the element for a non-terminal end). */
function resolveSteps(doc: Document, steps: CfiStep[], preferNext: boolean): DomPoint | null {
  let node: Node = doc.documentElement;
  for (let k = 0; k < steps.length; k++) {
    const step = steps[k]!;
    const chunks = chunksOf(node);
    const chunk = chunks.find((c) => c.index === step.index);
    if (step.id && chunk?.element?.id !== step.id) {
      const byId = doc.getElementById(step.id);
      if (byId && !isIgnored(byId)) {
        node = byId;
        if (k === steps.length - 1 && step.offset === undefined) return { node, offset: -1 };
        continue;
      }
    }
    if (!chunk) {
      // An odd index that names an empty run, or a position past the end.
      if (step.index % 2 === 1) {
        const after = chunks.find((c) => c.index === step.index - 1);
        const before = chunks.find((c) => c.index === step.index + 1);
        if (after?.element) return domIndexPoint(after.element, true);
        if (before?.element) return domIndexPoint(before.element, false);
        return { node, offset: node.childNodes.length };
      }
      return null;
    }
    if (chunk.element) {
      node = chunk.element;
      if (k === steps.length - 1) {
        if (step.offset !== undefined) {
          // An offset on an element: the point before its child at that index.
          const kids = node.childNodes;
          return { node, offset: Math.min(step.offset, kids.length) };
        }
        return { node, offset: -1 };
      }
      continue;
    }
    // A text run: must be the terminal step.
    return textPoint(chunk.texts, step.offset ?? 0, preferNext);
  }
  return { node, offset: -1 };
}

function setBoundary(range: Range, point: DomPoint, which: 'start' | 'end') {
  if (point.offset === -1) {
    // An element step without an offset: the whole element for a point, its edge for a range end.
    if (which === 'start') range.setStartBefore(point.node);
    else range.setEndAfter(point.node);
  } else if (which === 'start') {
    range.setStart(point.node, point.offset);
  } else {
    range.setEnd(point.node, point.offset);
  }
}

/** The steps inside the section document (after the first indirection, if there is one). */
function localSteps(path: CfiPath): CfiStep[] {
  return (path.length > 1 ? path.slice(1) : path).flat();
}

/**
 * The range that a CFI names in `doc` (the spine part is ignored: the caller
 * picked the section). A point gives a collapsed range; an element step
 * without offset gives the range around that element. Null when it cannot be
 * resolved.
 */
export function cfiToRange(doc: Document, cfi: string | ParsedCfi): Range | null {
  const parsed = typeof cfi === 'string' ? parseCfi(cfi) : cfi;
  if (!parsed) return null;
  const range = doc.createRange();
  try {
    if (parsed.start && parsed.end) {
      const parentSteps = localSteps(parsed.parent);
      const start = resolveSteps(doc, [...parentSteps, ...parsed.start], true);
      const end = resolveSteps(doc, [...parentSteps, ...parsed.end], false);
      if (!start || !end) return null;
      setBoundary(range, start, 'start');
      setBoundary(range, end, 'end');
      return range;
    }
    const steps = localSteps(parsed.parent);
    if (parsed.parent.length === 1 && steps.length <= 2 && steps[0]?.index === 6) {
      // A spine-only CFI: the start of the body.
      range.setStart(doc.body ?? doc.documentElement, 0);
      return range;
    }
    const point = resolveSteps(doc, steps, true);
    if (!point) return null;
    if (point.offset === -1) {
      range.selectNode(point.node);
    } else {
      range.setStart(point.node, point.offset);
      range.collapse(true);
    }
    return range;
  } catch {
    return null;
  }
}

/** The text of `range` as CFIs see it: readings and glosses left out. */
export function filteredRangeText(range: Range): string {
  let out = '';
  const walk = (node: Node) => {
    for (let child = node.firstChild; child; child = child.nextSibling) {
      if (isText(child)) {
        const t = child as Text;
        if (!range.intersectsNode(t)) continue;
        const from = t === range.startContainer ? range.startOffset : 0;
        const to = t === range.endContainer ? range.endOffset : t.length;
        out += t.data.slice(from, to);
      } else if (child.nodeType === 1 && cfiNodeFilter(child) !== 'skip') {
        walk(child);
      }
    }
  };
  const root = range.commonAncestorContainer;
  if (isText(root)) return (root as Text).data.slice(range.startOffset, range.endOffset);
  walk(root);
  return out;
}
