// One section document in its own frame, laid out in pages.
//
// The frame is sandboxed: "allow-same-origin" lets the engine reach into the
// document, and without "allow-scripts" the book's own scripts never run
// (they are allowed only when the user allows them for the book). The
// document is laid out in CSS columns inside a box one page wide; the
// columns that overflow it are made visible by widening the frame to all
// pages, and a page turn moves the frame, never the document.

import { bodyOf, indexText, textRoot } from './text-walk';
import type { LayoutAttributes, PageGeometry } from './layout';
import { pageGeometry } from './layout';

interface TextSpan {
  node: Text;
  /** Extent along the reading axis, in progress coordinates. */
  a: number;
  b: number;
}

export type ReadingAxis = 'ltr' | 'rtl' | 'ttb';

export class SectionView {
  readonly index: number;
  readonly frame: HTMLIFrameElement;
  doc: Document | null = null;
  pages = 1;
  /** Scrolled flow: the document's full height. */
  extent = 0;
  geometry: PageGeometry | null = null;
  axis: ReadingAxis = 'ltr';
  private spans: TextSpan[] = [];
  private sheet: CSSStyleSheet | null = null;
  private userSheet: CSSStyleSheet | null = null;
  private destroyed = false;

  constructor(index: number, parent: HTMLElement) {
    this.index = index;
    this.frame = parent.ownerDocument.createElement('iframe');
    this.frame.className = 'mirel-section';
    this.frame.setAttribute('aria-label', `section ${index + 1}`);
    this.frame.setAttribute('scrolling', 'no');
    Object.assign(this.frame.style, {
      position: 'absolute',
      left: '0',
      top: '0',
      border: '0',
      margin: '0',
      padding: '0',
      visibility: 'hidden',
      transformOrigin: '0 0',
    });
    parent.appendChild(this.frame);
  }

  /** Loads the document at `url`; resolves with it once it and its fonts are ready. */
  load(url: string, allowScripts: boolean, width: number, height: number): Promise<Document> {
    this.frame.setAttribute('sandbox', allowScripts ? 'allow-same-origin allow-scripts' : 'allow-same-origin');
    this.frame.style.width = `${width}px`;
    this.frame.style.height = `${height}px`;
    return new Promise<Document>((resolve, reject) => {
      const done = () => {
        this.frame.removeEventListener('load', done);
        if (this.destroyed) {
          reject(new Error('section unloaded'));
          return;
        }
        const doc = this.frame.contentDocument;
        if (!doc?.documentElement) {
          reject(new Error(`Section ${this.index} could not be loaded`));
          return;
        }
        this.doc = doc;
        const fonts = (doc as Document & { fonts?: FontFaceSet }).fonts;
        void Promise.resolve(fonts?.ready)
          .catch(() => undefined)
          .then(() => resolve(doc));
      };
      this.frame.addEventListener('load', done);
      this.frame.src = url;
    });
  }

  /** Extra author styles (theme, fonts) applied to the document. */
  setUserStyles(css: string): void {
    const doc = this.doc;
    if (!doc) return;
    if (!this.userSheet) {
      this.userSheet = this.makeSheet();
      if (!this.userSheet) return;
    }
    this.userSheet.replaceSync(css);
  }

  private makeSheet(): CSSStyleSheet | null {
    const doc = this.doc!;
    const win = doc.defaultView;
    if (!win) return null;
    const sheet = new win.CSSStyleSheet();
    doc.adoptedStyleSheets = [...doc.adoptedStyleSheets, sheet];
    return sheet;
  }

  private detectVertical(doc: Document): string | null {
    const win = doc.defaultView!;
    for (const el of [doc.documentElement, bodyOf(doc)]) {
      if (!el) continue;
      const mode = win.getComputedStyle(el).writingMode;
      if (mode.startsWith('vertical') || mode.startsWith('sideways')) return mode;
    }
    return null;
  }

  /** Lays the document out for a view of `width` × `height`. */
  layout(attrs: LayoutAttributes, width: number, height: number): void {
    const doc = this.doc;
    if (!doc) return;
    if (!this.sheet) {
      this.sheet = this.makeSheet();
      if (!this.sheet) return;
    }
    // Measure with the book's own writing mode, not ours.
    this.sheet.replaceSync('');
    const verticalMode = this.detectVertical(doc);
    const scrolled = attrs.flow === 'scrolled' && !verticalMode;
    const g = pageGeometry(attrs, width, height, !!verticalMode);
    this.geometry = g;
    const W = g.width;
    const H = g.height;
    this.frame.style.width = `${W}px`;
    this.frame.style.height = `${H}px`;
    const media = `img, svg, video, canvas, image {
      max-width: 100% !important; max-height: ${Math.max(40, (verticalMode ? W : H) - 2 * g.blockPadding)}px !important;
      object-fit: contain; box-sizing: border-box; break-inside: avoid; }
    pre { white-space: pre-wrap !important; }`;
    if (scrolled) {
      this.sheet.replaceSync(`html { margin: 0 !important; box-sizing: border-box !important;
        width: ${W}px !important; height: auto !important; min-height: ${H}px !important;
        max-width: none !important; overflow: hidden !important;
        padding: ${g.blockPadding}px ${g.inlinePadding}px !important;
        column-count: auto !important; column-width: auto !important; }
        ${media}`);
      this.axis = 'ttb';
      this.extent = Math.max(H, doc.documentElement.scrollHeight);
      this.frame.style.height = `${this.extent}px`;
      this.pages = Math.max(1, Math.ceil(this.extent / H));
    } else {
      const padding = verticalMode
        ? `${g.inlinePadding}px ${g.blockPadding}px`
        : `${g.blockPadding}px ${g.inlinePadding}px`;
      this.sheet.replaceSync(`html { margin: 0 !important; box-sizing: border-box !important;
        width: ${W}px !important; height: ${H}px !important;
        min-width: 0 !important; min-height: 0 !important; max-width: none !important; max-height: none !important;
        padding: ${padding} !important;
        column-count: ${g.columns} !important; column-gap: ${g.columnGap}px !important;
        column-fill: auto !important; overflow: hidden !important;
        ${verticalMode ? `writing-mode: ${verticalMode} !important;` : ''} }
        ${media}`);
      const win = doc.defaultView!;
      const rtl = !verticalMode && win.getComputedStyle(doc.documentElement).direction === 'rtl';
      this.axis = verticalMode ? 'ttb' : rtl ? 'rtl' : 'ltr';
      const total = verticalMode ? doc.documentElement.scrollHeight : doc.documentElement.scrollWidth;
      this.pages = Math.max(1, Math.ceil((total - 0.5) / g.pageSize));
      this.extent = this.pages * g.pageSize;
      if (verticalMode) this.frame.style.height = `${this.extent}px`;
      else this.frame.style.width = `${this.extent}px`;
    }
    this.indexSpans();
  }

  get scrolled(): boolean {
    return this.axis === 'ttb' && !this.geometry?.vertical;
  }

  /** Where page `page` starts, in progress coordinates. */
  pageStart(page: number): number {
    return page * (this.geometry?.pageSize ?? 1);
  }

  /** The frame's translation that shows the window starting at `offset`. */
  translation(offset: number): { x: number; y: number } {
    if (this.axis === 'ttb') return { x: 0, y: -offset };
    if (this.axis === 'rtl') return { x: -(this.extent - (this.geometry?.pageSize ?? 0) - offset), y: 0 };
    return { x: -offset, y: 0 };
  }

  /** A rectangle of the frame's viewport as an extent along the reading axis. */
  progressOf(r: DOMRect | DOMRectReadOnly): [number, number] {
    if (this.axis === 'ttb') return [r.top, r.bottom];
    if (this.axis === 'rtl') return [this.extent - r.right, this.extent - r.left];
    return [r.left, r.right];
  }

  /** A point of the frame's viewport as a position along the reading axis. */
  progressAt(x: number, y: number): number {
    if (this.axis === 'ttb') return y;
    if (this.axis === 'rtl') return this.extent - x;
    return x;
  }

  private extentOf(range: Range): [number, number] | null {
    let a = Infinity;
    let b = -Infinity;
    for (const r of Array.from(range.getClientRects())) {
      if (r.width === 0 && r.height === 0) continue;
      const [x, y] = this.progressOf(r);
      a = Math.min(a, x);
      b = Math.max(b, y);
    }
    return a === Infinity ? null : [a, b];
  }

  private indexSpans(): void {
    const doc = this.doc!;
    const spans: TextSpan[] = [];
    const range = doc.createRange();
    for (const node of indexText(textRoot(doc)).nodes) {
      if (!/\S/.test(node.data)) continue;
      range.selectNodeContents(node);
      const ext = this.extentOf(range);
      if (ext) spans.push({ node, a: ext[0], b: ext[1] });
    }
    this.spans = spans;
  }

  private charExtent(node: Text, i: number): [number, number] | null {
    const range = node.ownerDocument.createRange();
    range.setStart(node, i);
    range.setEnd(node, Math.min(node.length, i + 1));
    return this.extentOf(range);
  }

  /** The first character at or after `pos` along the reading axis, as a collapsed range. */
  pointAt(pos: number): Range | null {
    const doc = this.doc;
    if (!doc) return null;
    const spans = this.spans;
    let lo = 0;
    let hi = spans.length;
    while (lo < hi) {
      const mid = (lo + hi) >> 1;
      if (spans[mid]!.b > pos + 1) hi = mid;
      else lo = mid + 1;
    }
    const range = doc.createRange();
    const span = spans[lo];
    if (!span) {
      const body = textRoot(doc);
      range.selectNodeContents(body);
      range.collapse(false);
      return range;
    }
    let offset = 0;
    if (span.a < pos - 1) {
      let l = 0;
      let h = span.node.length;
      while (l < h) {
        const mid = (l + h) >> 1;
        const ext = this.charExtent(span.node, mid);
        if (ext && ext[1] > pos + 1) h = mid;
        else l = mid + 1;
      }
      offset = Math.min(l, span.node.length);
      // A space at a line or column break belongs to both sides; start after it.
      while (offset < span.node.length - 1 && /\s/.test(span.node.data[offset]!)) offset += 1;
    }
    range.setStart(span.node, offset);
    range.collapse(true);
    return range;
  }

  /** Position of a range's start along the reading axis. */
  positionOf(range: Range): number | null {
    // A caret between two characters may sit at the end of the previous line or
    // column; the character after it says where the text really continues.
    const caret = range.startContainer;
    if (range.collapsed && caret.nodeType === 3 && range.startOffset < (caret as Text).length) {
      const data = (caret as Text).data;
      let at = range.startOffset;
      while (at < data.length - 1 && /\s/.test(data[at]!)) at += 1;
      const ext = this.charExtent(caret as Text, at);
      if (ext) return ext[0];
    }
    for (const r of Array.from(range.getClientRects())) {
      if (r.width === 0 && r.height === 0 && !range.collapsed) continue;
      return this.progressOf(r)[0];
    }
    const box = range.getBoundingClientRect();
    if (box.width || box.height || box.left || box.top) return this.progressOf(box)[0];
    const node = range.startContainer;
    const el = node.nodeType === 1 ? (node as Element) : node.parentElement;
    if (!el) return null;
    const child = node.nodeType === 1 ? (node.childNodes[range.startOffset] as Element | undefined) : undefined;
    const target = child?.nodeType === 1 ? child : el;
    return this.progressOf(target.getBoundingClientRect())[0];
  }

  /** The page showing `range`'s start. */
  pageOf(range: Range): number {
    const pos = this.positionOf(range);
    if (pos === null) return 0;
    const size = this.geometry?.pageSize ?? 1;
    return Math.min(this.pages - 1, Math.max(0, Math.floor((pos + 1) / size)));
  }

  destroy(): void {
    this.destroyed = true;
    this.doc = null;
    this.spans = [];
    this.frame.remove();
  }
}
