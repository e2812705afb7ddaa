// Loading one page of a fixed-layout book into its element, by kind: a
// pre-paginated section in a sandboxed frame sized to its viewport and
// scaled down, a comic page as a plain image, a PDF page as the core's
// rendering at the view's pixel scale with the page's words laid over it as
// transparent, selectable text. Each loader checks the slot's epoch after
// every wait: a page released meanwhile is left alone.

import type { EngineBook } from './book';
import type { OpenBookOptions } from './book-handle';
import { pdfRenderScale, type PageSide } from './fixed-pages';
import type { HandleCore } from './handle-core';
import { styleRoot } from './text-walk';

export interface Slot {
  index: number;
  side: PageSide | undefined;
  /** Natural size, kept after the page is released so that a strip keeps its heights. */
  size: { width: number; height: number } | null;
  /** A document page without a viewport, measured before the book's viewport was known. */
  sizeGuessed: boolean;
  el: HTMLElement | null;
  frame: HTMLIFrameElement | null;
  img: HTMLImageElement | null;
  doc: Document | null;
  objectUrl: string | null;
  renderedScale: number;
  wantedScale: number;
  rendering: boolean;
  loading: Promise<boolean> | null;
  /** Bumped on release so that a load still under way knows it is stale. */
  epoch: number;
}

export const DEFAULT_PAGE = { width: 800, height: 1200 };

/** The viewport a pre-paginated document declares in its meta viewport ("width=600, height=800"). */
export function viewportOf(doc: Document): { width: number; height: number } | null {
  const meta = doc.querySelector('meta[name="viewport"]');
  const content = meta?.getAttribute('content') ?? '';
  const w = /width\s*=\s*([0-9.]+)/i.exec(content);
  const h = /height\s*=\s*([0-9.]+)/i.exec(content);
  const width = w ? Number(w[1]) : NaN;
  const height = h ? Number(h[1]) : NaN;
  return width > 0 && height > 0 ? { width, height } : null;
}

let measureContext: CanvasRenderingContext2D | null = null;
function textWidth(doc: Document, text: string, fontSize: number): number {
  measureContext ??= doc.createElement('canvas').getContext('2d');
  if (!measureContext) return 0;
  measureContext.font = `${fontSize}px sans-serif`;
  return measureContext.measureText(text).width;
}

/** What the pages are shown in and report to. */
export interface PageEnv {
  doc: Document;
  win: Window;
  /** The element the pages are placed in. */
  sheet: HTMLElement;
  book: EngineBook;
  options: OpenBookOptions;
  core: HandleCore;
  /** Wires a loaded page document's clicks, selection and keys to the renderer. */
  listen(slot: Slot, pageDoc: Document): void;
}

/** What a document page needs of the other pages: their places, and the book's viewport they share. */
export interface DocPages {
  readonly env: PageEnv;
  readonly slots: ReadonlyMap<number, Slot>;
  pagePos(index: number): number;
  /** The viewport of the first page that declares one: pages without their own take it. */
  bookViewport: { width: number; height: number } | null;
}

function pageElement(doc: Document, slot: Slot): HTMLElement {
  const el = doc.createElement('div');
  el.className = 'mirel-fixed-page';
  el.setAttribute('data-mirel-page', String(slot.index));
  Object.assign(el.style, { position: 'absolute', overflow: 'hidden', display: 'none', contain: 'strict' });
  return el;
}

/** A pre-paginated section in a sandboxed frame, sized to its viewport (or the book's, or its content). */
export async function loadDocPage(pages: DocPages, slot: Slot, epoch: number): Promise<boolean> {
  const { doc, sheet, book, core } = pages.env;
  const section = book.sections[slot.index]!;
  const el = pageElement(doc, slot);
  const frame = doc.createElement('iframe');
  frame.setAttribute('sandbox', 'allow-same-origin');
  frame.setAttribute('scrolling', 'no');
  frame.setAttribute('aria-label', `page ${pages.pagePos(slot.index) + 1}`);
  Object.assign(frame.style, {
    position: 'absolute',
    left: '0',
    top: '0',
    border: '0',
    transformOrigin: '0 0',
    width: `${DEFAULT_PAGE.width}px`,
    height: `${DEFAULT_PAGE.height}px`,
  });
  el.appendChild(frame);
  sheet.appendChild(el);
  slot.el = el;
  slot.frame = frame;
  const pageDoc = await new Promise<Document | null>((resolve) => {
    frame.addEventListener('load', () => resolve(frame.contentDocument), { once: true });
    frame.src = section.url;
  });
  if (slot.epoch !== epoch || !pageDoc?.documentElement) return false;
  // A page without a viewport of its own takes the book's (any other page's), else its content's size.
  const own = viewportOf(pageDoc);
  if (own && !pages.bookViewport) {
    pages.bookViewport = own;
    for (const other of pages.slots.values()) {
      if (!other.sizeGuessed || !other.frame) continue;
      other.size = own;
      other.sizeGuessed = false;
      other.frame.style.width = `${own.width}px`;
      other.frame.style.height = `${own.height}px`;
    }
  }
  slot.sizeGuessed = !own && !pages.bookViewport;
  const size = own ??
    pages.bookViewport ?? {
      width: pageDoc.documentElement.scrollWidth || DEFAULT_PAGE.width,
      height: pageDoc.documentElement.scrollHeight || DEFAULT_PAGE.height,
    };
  slot.size = size;
  frame.style.width = `${size.width}px`;
  frame.style.height = `${size.height}px`;
  const style = pageDoc.createElement('style');
  style.textContent = 'html, body { overflow: hidden !important; }';
  styleRoot(pageDoc).appendChild(style);
  await core.prepareSection(pageDoc, slot.index);
  if (slot.epoch !== epoch) return false;
  slot.doc = pageDoc;
  pages.env.listen(slot, pageDoc);
  core.attachSection(pageDoc, slot.index);
  core.marks.draw(slot.index, pageDoc);
  core.paintSection(slot.index);
  core.events.emit('load', { index: slot.index, doc: pageDoc });
  return true;
}

function imageUrl(env: PageEnv, index: number): string {
  const { doc, book } = env;
  const section = book.sections[index]!;
  // A comic page's document sits one folder below the book root; its image is the entry itself.
  return new URL(`../${section.id.split('/').map(encodeURIComponent).join('/')}`, new URL(section.url, doc.baseURI))
    .href;
}

/** A comic page: the archive's image itself. */
export async function loadImagePage(env: PageEnv, slot: Slot, epoch: number): Promise<boolean> {
  const { doc, sheet } = env;
  const el = pageElement(doc, slot);
  const img = doc.createElement('img');
  img.alt = '';
  img.draggable = false;
  Object.assign(img.style, { display: 'block', width: '100%', height: '100%', userSelect: 'none' });
  el.appendChild(img);
  sheet.appendChild(el);
  slot.el = el;
  slot.img = img;
  img.src = imageUrl(env, slot.index);
  try {
    await img.decode();
  } catch {
    if (!img.complete || img.naturalWidth === 0) {
      await new Promise((resolve) => {
        img.addEventListener('load', resolve, { once: true });
        img.addEventListener('error', resolve, { once: true });
      });
    }
  }
  if (slot.epoch !== epoch) return false;
  slot.size = { width: img.naturalWidth || DEFAULT_PAGE.width, height: img.naturalHeight || DEFAULT_PAGE.height };
  env.core.events.emit('load', { index: slot.index, doc });
  return true;
}

/** A PDF page: its words now, as a transparent layer; its picture once its box is known (renderPdfPage). */
export async function loadPdfPage(env: PageEnv, slot: Slot, epoch: number): Promise<boolean> {
  const { doc, sheet, options } = env;
  const page = slot.index;
  const text = await options.pdf!.text(page);
  if (slot.epoch !== epoch) return false;
  const width = text.width > 0 ? text.width : 612;
  const height = text.height > 0 ? text.height : 792;
  slot.size = { width, height };
  const el = pageElement(doc, slot);
  el.style.background = '#fff';
  const img = doc.createElement('img');
  img.alt = '';
  img.draggable = false;
  Object.assign(img.style, { position: 'absolute', inset: '0', width: '100%', height: '100%', userSelect: 'none' });
  const layer = doc.createElement('div');
  layer.className = 'mirel-pdf-text';
  // Text sizes are in points; the layer's font size is the page's scale, so "em" is one point on screen.
  Object.assign(layer.style, {
    position: 'absolute',
    left: '0',
    top: '0',
    width: `${width}em`,
    height: `${height}em`,
    color: 'transparent',
    lineHeight: '1',
    fontFamily: 'sans-serif',
    userSelect: 'text',
    cursor: 'text',
  });
  for (const s of text.spans) {
    const span = doc.createElement('span');
    const words = s.spaceAfter ? `${s.text} ` : s.text;
    span.textContent = words;
    const size = s.h * height;
    const measured = textWidth(doc, s.text, size);
    const scaleX = measured > 0 ? (s.w * width) / measured : 1;
    Object.assign(span.style, {
      position: 'absolute',
      left: `${s.x * 100}%`,
      top: `${s.y * 100}%`,
      fontSize: `${size}em`,
      whiteSpace: 'pre',
      transformOrigin: '0 0',
      transform: `scaleX(${scaleX.toFixed(4)})`,
    });
    layer.appendChild(span);
  }
  el.append(img, layer);
  sheet.appendChild(el);
  slot.el = el;
  slot.img = img;
  env.core.events.emit('load', { index: slot.index, doc });
  return true;
}

/** Renders a PDF page's image at the scale its box needs, once the box is known. */
export async function renderPdfPage(env: PageEnv, slot: Slot, cssScale: number): Promise<void> {
  const { win, options } = env;
  const wanted = pdfRenderScale(cssScale, win.devicePixelRatio || 1);
  slot.wantedScale = wanted;
  if (slot.rendering || slot.renderedScale >= wanted || !slot.img) return;
  slot.rendering = true;
  const epoch = slot.epoch;
  try {
    const blob = await options.pdf!.image(slot.index, wanted);
    if (slot.epoch !== epoch || !slot.img) return;
    const url = URL.createObjectURL(blob);
    const img = slot.img;
    await new Promise((resolve) => {
      img.addEventListener('load', resolve, { once: true });
      img.addEventListener('error', resolve, { once: true });
      img.src = url;
    });
    if (slot.epoch !== epoch) {
      // Released while the picture loaded: nothing will revoke it later.
      URL.revokeObjectURL(url);
      return;
    }
    if (slot.objectUrl) URL.revokeObjectURL(slot.objectUrl);
    slot.objectUrl = url;
    slot.renderedScale = wanted;
  } catch (err) {
    console.warn(`Page ${slot.index + 1} could not be rendered`, err);
  } finally {
    slot.rendering = false;
  }
  if (slot.epoch === epoch && slot.wantedScale > slot.renderedScale)
    void renderPdfPage(env, slot, slot.wantedScale / (win.devicePixelRatio || 1));
}
