// The fixed-layout renderer: pre-paginated EPUB sections, comic pages and
// PDF pages, each scaled into the view as a whole page, one or two to a
// spread, or all in one vertical strip (webtoon). It offers the same book
// handle as the paginator; its locations are page indices.
//
// Pages near the current one are loaded, the others are released, so that
// paging through a long book keeps memory flat. Pre-paginated sections live
// in sandboxed frames sized to their viewport and scaled down; comic pages
// are plain images; PDF pages are the core's rendering at the view's pixel
// scale with the page's words laid over them as transparent, selectable text.

import { cfiFromRange, isCfi } from './cfi';
import { resolveBookHref, sectionOfCfi, textStart, type EngineBook, type TocItem } from './book';
import type {
  BookEvents,
  BookHandle,
  FixedLayoutOptions,
  GoToTarget,
  OpenBookOptions,
  PageRenderer,
  PdfPageSource,
  Position,
} from './book-handle';
import { Emitter, forwardKeyTo } from './events';
import {
  layoutSpread,
  pairSpreads,
  clampZoom,
  pdfRenderScale,
  scrollKeepingCentre,
  showsTwoPages,
  sideFromProperties,
  spreadModeOf,
  spreadOf,
  webtoonCurrentPage,
  webtoonWidth,
  type PageSide,
} from './fixed-pages';
import { LAYER_NAMES, LayerBridge, type LayerName, type SectionContext } from './layers';
import { DEFAULT_LAYOUT } from './layout';
import { fractionOf, sectionAtFraction, sectionFractions } from './locations';
import { BookMarks } from './book-marks';
import { extractSectionTexts, fetchSectionDocument, searchBook } from './search';
import { applySectionLanguage } from './section-hook';
import { styleRoot } from './text-walk';

type PageKind = 'doc' | 'image' | 'pdf';

interface Slot {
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

const DEFAULT_PAGE = { width: 800, height: 1200 };
const FORM_CONTROLS = 'input, textarea, select, button, label, [contenteditable=""], [contenteditable="true"]';
const KEEP_SPREADS = 1; // spreads loaded on each side of the current one
const RELEASE_SPREADS = 2; // beyond this, pages are released
const STRIP_AHEAD = 3;
const STRIP_RELEASE = 6;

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

function flattenToc(book: EngineBook, items: TocItem[], out: { label: string; href: string; index: number }[] = []) {
  for (const item of items) {
    const hit = item.href ? resolveBookHref(book, item.href) : null;
    if (hit) out.push({ label: item.label, href: item.href, index: hit.index });
    if (item.subitems) flattenToc(book, item.subitems, out);
  }
  return out;
}

/** The book's page kind: comics are images, PDFs pages of the core (or its documents), the rest documents. */
function pageKind(book: EngineBook, pdf: PdfPageSource | undefined): PageKind {
  if (book.format === 'CBZ') return 'image';
  if (book.format === 'PDF' && pdf) return 'pdf';
  return 'doc';
}

export async function openFixedBook(book: EngineBook, options: OpenBookOptions): Promise<BookHandle> {
  const events = new Emitter<BookEvents>();
  const doc = options.container.ownerDocument;
  const win = doc.defaultView!;
  const kind = pageKind(book, options.pdf);
  const host = doc.createElement('div');
  host.className = 'mirel-fixed';
  Object.assign(host.style, { position: 'absolute', inset: '0', overflow: 'hidden' });
  const stage = doc.createElement('div');
  stage.className = 'mirel-fixed-stage';
  Object.assign(stage.style, { position: 'absolute', inset: '0', overflowX: 'hidden', overflowY: 'hidden' });
  const sheet = doc.createElement('div');
  sheet.className = 'mirel-fixed-sheet';
  Object.assign(sheet.style, { position: 'relative', margin: '0 auto' });
  stage.appendChild(sheet);
  host.appendChild(stage);
  options.container.appendChild(host);

  let opts: FixedLayoutOptions = {
    dir: book.dir,
    spread: spreadModeOf(book.rendition.spread),
    zoom: 'fit-page',
    zoomFactor: 1,
    mode: 'paged',
    background: '',
    ...options.manga,
  };
  const linear = book.sections.map((s, i) => ({ s, i })).filter(({ s }) => s.linear);
  const pageIndices = (linear.length ? linear : book.sections.map((s, i) => ({ s, i }))).map(({ i }) => i);
  const slots = new Map<number, Slot>(
    pageIndices.map((index) => [
      index,
      {
        index,
        side: sideFromProperties(book.sections[index]!.properties),
        size: null,
        sizeGuessed: false,
        el: null,
        frame: null,
        img: null,
        doc: null,
        objectUrl: null,
        renderedScale: 0,
        wantedScale: 0,
        rendering: false,
        loading: null,
        epoch: 0,
      },
    ]),
  );
  const toc = flattenToc(book, book.toc);
  const marks = new BookMarks(book, options.annotations);
  const contexts = new Map<number, SectionContext>();
  const bridges = Object.fromEntries(
    LAYER_NAMES.map((name) => [name, new LayerBridge(() => [...contexts.values()])]),
  ) as Record<LayerName, LayerBridge>;
  let spreads: number[][] = [];
  let twoUp = false;
  let current = -1; // spread (paged) or page position (webtoon)
  let visible: number[] = [];
  let position: Position | null = null;
  let generation = 0;
  let destroyed = false;
  let selectionTimer: ReturnType<typeof setTimeout> | null = null;
  let lastSize = { w: 0, h: 0 };
  let bookViewport: { width: number; height: number } | null = null;
  /** Whether the current spread is taller than the view (fit-width), so the stage scrolls. */
  let stageScrolls = false;
  /** Whether it is also wider than the view (zoomed in). */
  let stageScrollsX = false;

  const viewSize = () => ({ width: host.clientWidth || 1, height: host.clientHeight || 1 });
  const pagePos = (index: number) => pageIndices.indexOf(index);

  const sectionContext = (slot: Slot): SectionContext | null =>
    slot.doc ? { doc: slot.doc, index: slot.index, cfiBase: book.sections[slot.index]!.cfi } : null;

  const drawAnnotations = (slot: Slot) => {
    if (slot.doc) marks.draw(slot.index, slot.doc);
  };

  // --- Events from the pages -------------------------------------------------

  const emitTap = (
    target: Element | null,
    pageDoc: Document,
    clientX: number,
    clientY: number,
    hostX: number,
    hostY: number,
    index: number,
    toScreen: (r: DOMRect | DOMRectReadOnly) => DOMRect,
  ) => {
    const box = host.getBoundingClientRect();
    events.emit('tap', {
      x: (hostX - box.left) / (box.width || 1),
      y: (hostY - box.top) / (box.height || 1),
      index,
      target,
      doc: pageDoc,
      clientX,
      clientY,
      toScreen,
    });
  };

  const slotAt = (el: Element | null): Slot | null => {
    const page = el?.closest('[data-mirel-page]');
    const index = page ? Number(page.getAttribute('data-mirel-page')) : NaN;
    return slots.get(index) ?? null;
  };

  const onHostClick = (event: MouseEvent) => {
    if (swallowClick) {
      swallowClick = false;
      return;
    }
    if (event.defaultPrevented) return;
    const target = event.target instanceof Element ? event.target : null;
    if (target?.closest(FORM_CONTROLS)) return;
    const selection = doc.getSelection();
    if (selection && !selection.isCollapsed && host.contains(selection.anchorNode)) return;
    const slot = slotAt(target);
    emitTap(
      target,
      doc,
      event.clientX,
      event.clientY,
      event.clientX,
      event.clientY,
      slot?.index ?? visible[0] ?? 0,
      (r) => new DOMRect(r.x, r.y, r.width, r.height),
    );
  };

  const frameToScreen = (slot: Slot) => (r: DOMRect | DOMRectReadOnly) => {
    const box = slot.frame!.getBoundingClientRect();
    // eslint-disable-next-line @typescript-eslint/prefer-nullish-coalescing -- a zero width must not be divided by
    const scale = box.width / (slot.size?.width || 1);
    return new DOMRect(box.left + r.left * scale, box.top + r.top * scale, r.width * scale, r.height * scale);
  };

  const onFrameClick = (slot: Slot, event: MouseEvent) => {
    const pageDoc = slot.doc;
    if (!pageDoc || event.defaultPrevented) return;
    const target =
      (event.target as Node | null)?.nodeType === 1
        ? (event.target as Element)
        : ((event.target as Node | null)?.parentElement ?? null);
    const anchor = target?.closest('a[href]') as HTMLAnchorElement | null;
    if (anchor) {
      event.preventDefault();
      let url: URL;
      try {
        url = new URL(anchor.getAttribute('href') ?? '', pageDoc.baseURI);
      } catch {
        return;
      }
      const base = new URL(book.sections[slot.index]!.url, pageDoc.baseURI);
      if (url.origin !== base.origin) {
        events.emit('external-link', { href: url.href });
        return;
      }
      const inner = resolveInner(url);
      if (inner) {
        events.emit('link', { href: inner });
        void handle.goTo(inner);
      }
      return;
    }
    if (target?.closest(FORM_CONTROLS)) return;
    const selection = pageDoc.getSelection();
    if (selection && !selection.isCollapsed) return;
    const mark = marks.hit(slot.index, event.clientX, event.clientY);
    if (mark) {
      events.emit('annotation-click', { cfi: mark.key });
      return;
    }
    const screen = frameToScreen(slot)(new DOMRect(event.clientX, event.clientY, 0, 0));
    emitTap(target, pageDoc, event.clientX, event.clientY, screen.left, screen.top, slot.index, frameToScreen(slot));
  };

  // An in-book link as a book path, when it names one of the book's sections.
  const resolveInner = (url: URL): string | null => {
    for (const s of book.sections) {
      const sectionUrl = new URL(s.url, doc.baseURI);
      if (sectionUrl.pathname === url.pathname) return s.href + url.hash;
    }
    return null;
  };

  const emitSelection = (range: Range | null, slot: Slot | null) => {
    if (!range || !slot) {
      events.emit('selection', null);
      return;
    }
    const section = book.sections[slot.index]!;
    const inFrame = slot.doc && range.startContainer.ownerDocument === slot.doc;
    const r = range.getBoundingClientRect();
    const screen = inFrame ? frameToScreen(slot)(r) : r;
    const box = host.getBoundingClientRect();
    events.emit('selection', {
      cfi: inFrame ? cfiFromRange(range, section.cfi) : `epubcfi(${section.cfi})`,
      text: range.toString(),
      rect: new DOMRect(screen.left - box.left, screen.top - box.top, screen.width, screen.height),
    });
  };

  const onSelectionChange = (selDoc: Document, slot: Slot | null) => {
    if (selectionTimer) clearTimeout(selectionTimer);
    selectionTimer = setTimeout(() => {
      if (destroyed) return;
      const selection = selDoc.getSelection();
      if (!selection || selection.isCollapsed || selection.rangeCount === 0) {
        emitSelection(null, null);
        return;
      }
      const range = selection.getRangeAt(0);
      const owner = slot ?? slotAt(range.startContainer.parentElement);
      if (!slot && !host.contains(range.startContainer)) return;
      emitSelection(range, owner);
    }, 150);
  };
  const onDocSelection = () => onSelectionChange(doc, null);

  const forwardKey = (e: KeyboardEvent) => forwardKeyTo(host, e);

  // --- Loading and releasing pages -------------------------------------------

  const pageElement = (slot: Slot) => {
    const el = doc.createElement('div');
    el.className = 'mirel-fixed-page';
    el.setAttribute('data-mirel-page', String(slot.index));
    Object.assign(el.style, { position: 'absolute', overflow: 'hidden', display: 'none', contain: 'strict' });
    return el;
  };

  const loadDoc = async (slot: Slot, epoch: number): Promise<boolean> => {
    const section = book.sections[slot.index]!;
    const el = pageElement(slot);
    const frame = doc.createElement('iframe');
    frame.setAttribute('sandbox', 'allow-same-origin');
    frame.setAttribute('scrolling', 'no');
    frame.setAttribute('aria-label', `page ${pagePos(slot.index) + 1}`);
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
    if (own && !bookViewport) {
      bookViewport = own;
      for (const other of slots.values()) {
        if (!other.sizeGuessed || !other.frame) continue;
        other.size = own;
        other.sizeGuessed = false;
        other.frame.style.width = `${own.width}px`;
        other.frame.style.height = `${own.height}px`;
      }
    }
    slot.sizeGuessed = !own && !bookViewport;
    const size = own ??
      bookViewport ?? {
        width: pageDoc.documentElement.scrollWidth || DEFAULT_PAGE.width,
        height: pageDoc.documentElement.scrollHeight || DEFAULT_PAGE.height,
      };
    slot.size = size;
    frame.style.width = `${size.width}px`;
    frame.style.height = `${size.height}px`;
    const style = pageDoc.createElement('style');
    style.textContent = 'html, body { overflow: hidden !important; }';
    styleRoot(pageDoc).appendChild(style);
    await applySectionLanguage(pageDoc, {
      ...(book.language ? { bookLanguage: book.language } : {}),
      bookDir: book.dir,
      ...(options.detectScript ? { detect: options.detectScript } : {}),
    });
    await options.onSectionLoad?.(pageDoc, slot.index);
    if (slot.epoch !== epoch) return false;
    slot.doc = pageDoc;
    pageDoc.addEventListener('click', (e) => onFrameClick(slot, e));
    pageDoc.addEventListener('selectionchange', () => onSelectionChange(pageDoc, slot));
    pageDoc.addEventListener('keydown', forwardKey);
    const ctx = sectionContext(slot)!;
    contexts.set(slot.index, ctx);
    for (const bridge of Object.values(bridges)) bridge.observe(ctx);
    drawAnnotations(slot);
    for (const bridge of Object.values(bridges)) bridge.paint(ctx);
    events.emit('load', { index: slot.index, doc: pageDoc });
    return true;
  };

  const imageUrl = (index: number) => {
    const section = book.sections[index]!;
    // A comic page's document sits one folder below the book root; its image is the entry itself.
    return new URL(`../${section.id.split('/').map(encodeURIComponent).join('/')}`, new URL(section.url, doc.baseURI))
      .href;
  };

  const loadImage = async (slot: Slot, epoch: number): Promise<boolean> => {
    const el = pageElement(slot);
    const img = doc.createElement('img');
    img.alt = '';
    img.draggable = false;
    Object.assign(img.style, { display: 'block', width: '100%', height: '100%', userSelect: 'none' });
    el.appendChild(img);
    sheet.appendChild(el);
    slot.el = el;
    slot.img = img;
    img.src = imageUrl(slot.index);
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
    events.emit('load', { index: slot.index, doc });
    return true;
  };

  const loadPdf = async (slot: Slot, epoch: number): Promise<boolean> => {
    const page = slot.index;
    const text = await options.pdf!.text(page);
    if (slot.epoch !== epoch) return false;
    const width = text.width > 0 ? text.width : 612;
    const height = text.height > 0 ? text.height : 792;
    slot.size = { width, height };
    const el = pageElement(slot);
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
    events.emit('load', { index: slot.index, doc });
    return true;
  };

  /** Renders a PDF page's image at the scale its box needs, once the box is known. */
  const renderPdf = async (slot: Slot, cssScale: number) => {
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
      void renderPdf(slot, slot.wantedScale / (win.devicePixelRatio || 1));
  };

  const load = (slot: Slot): Promise<boolean> => {
    if (slot.el && !slot.loading) return Promise.resolve(true);
    if (slot.loading) return slot.loading;
    const epoch = slot.epoch;
    const run = kind === 'image' ? loadImage : kind === 'pdf' ? loadPdf : loadDoc;
    slot.loading = run(slot, epoch)
      .catch((error) => {
        // A page that cannot be loaded is skipped with a warning.
        console.warn(`Page ${slot.index + 1} could not be loaded`, error);
        events.emit('error', { index: slot.index, error });
        return false;
      })
      .then((ok) => {
        if (slot.epoch !== epoch) return false;
        slot.loading = null;
        if (!ok) release(slot);
        return ok;
      });
    return slot.loading;
  };

  const release = (slot: Slot) => {
    if (!slot.el && !slot.loading) return;
    slot.epoch += 1;
    slot.loading = null;
    const ctx = contexts.get(slot.index);
    if (ctx) for (const bridge of Object.values(bridges)) bridge.teardownSection(ctx);
    contexts.delete(slot.index);
    marks.unloaded(slot.index);
    if (slot.img) slot.img.removeAttribute('src');
    if (slot.objectUrl) URL.revokeObjectURL(slot.objectUrl);
    slot.el?.remove();
    Object.assign(slot, {
      el: null,
      frame: null,
      img: null,
      doc: null,
      objectUrl: null,
      renderedScale: 0,
      wantedScale: 0,
    });
  };

  const place = (slot: Slot, x: number, y: number, width: number, height: number, shown = true) => {
    const el = slot.el;
    if (!el || !slot.size) return;
    Object.assign(el.style, {
      display: 'block',
      visibility: shown ? 'visible' : 'hidden',
      left: `${x}px`,
      top: `${y}px`,
      width: `${width}px`,
      height: `${height}px`,
    });
    const scale = width / slot.size.width;
    if (slot.frame) slot.frame.style.transform = `scale(${scale})`;
    if (kind === 'pdf') {
      const layer = el.querySelector<HTMLElement>('.mirel-pdf-text');
      if (layer) layer.style.fontSize = `${scale}px`;
      void renderPdf(slot, scale);
    }
  };

  // --- Paged mode ------------------------------------------------------------

  const pairingPages = () =>
    pageIndices.map((index) => ({ index, ...(slots.get(index)!.side ? { side: slots.get(index)!.side! } : {}) }));

  const repair = () => {
    const { width, height } = viewSize();
    twoUp = opts.mode === 'paged' && showsTwoPages(opts.spread, width, height);
    spreads = pairSpreads(pairingPages(), twoUp, opts.dir);
  };

  const spreadBoxes = (s: number) => {
    const pages = (spreads[s] ?? []).map((index) => {
      const slot = slots.get(index)!;
      const size = slot.size ?? DEFAULT_PAGE;
      return { index, width: size.width, height: size.height, ...(slot.side ? { side: slot.side } : {}) };
    });
    return layoutSpread(pages, viewSize(), { fit: opts.zoom, dir: opts.dir, twoUp, zoom: clampZoom(opts.zoomFactor) });
  };

  // The neighbouring spreads are laid out too, hidden where they will show, so
  // that a turn only swaps what is visible and never waits for a layout.
  const layoutCurrentSpread = () => {
    const spread = spreads[current];
    if (!spread) return;
    const view = viewSize();
    const laid = spreadBoxes(current);
    sheet.style.width = `${laid.width}px`;
    sheet.style.height = `${laid.height}px`;
    stageScrollsX = laid.width > view.width + 1;
    stageScrolls = laid.height > view.height + 1 || stageScrollsX;
    stage.style.overflowY = laid.height > view.height + 1 ? 'auto' : 'hidden';
    stage.style.overflowX = stageScrollsX ? 'auto' : 'hidden';
    const placed = new Set<number>();
    for (const s of [current - 1, current + 1]) {
      if (!spreads[s]) continue;
      for (const box of spreadBoxes(s).boxes) {
        const slot = slots.get(box.index)!;
        if (!slot.el || !slot.size) continue;
        place(slot, box.x, box.y, box.width, box.height, false);
        placed.add(box.index);
      }
    }
    for (const box of laid.boxes) {
      place(slots.get(box.index)!, box.x, box.y, box.width, box.height);
      placed.add(box.index);
    }
    for (const slot of slots.values()) if (slot.el && !placed.has(slot.index)) slot.el.style.display = 'none';
  };

  /** Lays the spread out at a new magnification, keeping the middle of the view where it was. */
  const zoomCurrentSpread = () => {
    const view = viewSize();
    const before = { w: sheet.offsetWidth, h: sheet.offsetHeight, x: stage.scrollLeft, y: stage.scrollTop };
    layoutCurrentSpread();
    const after = spreadBoxes(current);
    stage.scrollLeft = scrollKeepingCentre(before.x, view.width, before.w, after.width);
    stage.scrollTop = scrollKeepingCentre(before.y, view.height, before.h, after.height);
  };

  // A zoomed comic page pans by dragging it with the mouse; touch pans natively.
  // PDF and document pages keep the drag for selecting their text.
  let drag: { x: number; y: number; left: number; top: number; moved: boolean } | null = null;
  let swallowClick = false;
  const onDragStart = (event: PointerEvent) => {
    swallowClick = false;
    if (
      kind !== 'image' ||
      opts.mode !== 'paged' ||
      event.pointerType !== 'mouse' ||
      event.button !== 0 ||
      (!stageScrollsX && !stageScrolls)
    )
      return;
    drag = { x: event.clientX, y: event.clientY, left: stage.scrollLeft, top: stage.scrollTop, moved: false };
  };
  const onDragMove = (event: PointerEvent) => {
    if (!drag) return;
    if ((event.buttons & 1) === 0) {
      drag = null;
      return;
    }
    const dx = event.clientX - drag.x;
    const dy = event.clientY - drag.y;
    if (!drag.moved && Math.hypot(dx, dy) < 4) return;
    drag.moved = true;
    stage.scrollLeft = drag.left - dx;
    stage.scrollTop = drag.top - dy;
    event.preventDefault();
  };
  const onDragEnd = () => {
    // The click that ends a drag is not a tap.
    swallowClick = drag?.moved ?? false;
    drag = null;
  };
  stage.addEventListener('pointerdown', onDragStart);
  stage.addEventListener('pointermove', onDragMove);
  stage.addEventListener('pointerup', onDragEnd);
  stage.addEventListener('pointercancel', onDragEnd);

  const tocAt = (index: number) => {
    let found: { label: string; href: string; index: number } | null = null;
    for (const entry of toc) if (entry.index <= index && (!found || entry.index >= found.index)) found = entry;
    return found;
  };

  const relocate = (pages: number[]) => {
    if (!pages.length) return;
    visible = pages;
    const ordered = [...pages].sort((a, b) => a - b);
    const first = ordered[0]!;
    const last = ordered[ordered.length - 1]!;
    const entry = tocAt(first);
    position = {
      fraction: fractionOf(book.sections, last, 1),
      cfi: `epubcfi(${book.sections[first]!.cfi})`,
      tocLabel: entry?.label ?? '',
      tocHref: entry?.href ?? '',
      section: { current: first, total: book.sections.length },
      location: { current: pagePos(first), next: pagePos(last) + 1, total: pageIndices.length },
    };
    events.emit('relocate', position);
  };

  const showSpread = async (target: number): Promise<boolean> => {
    if (target < 0 || target >= spreads.length) return false;
    const gen = ++generation;
    const spread = spreads[target]!;
    const ok = await Promise.all(spread.map((index) => load(slots.get(index)!)));
    if (gen !== generation || destroyed) return false;
    if (!ok.some(Boolean)) return false;
    const changed = current !== target;
    const scrolledBefore = stageScrolls;
    current = target;
    layoutCurrentSpread();
    // Reading or writing the scroll offset forces a layout: only a page taller than the view needs it.
    if (changed && (stageScrolls || scrolledBefore)) {
      // A zoomed page opens at the corner where reading starts.
      stage.scrollTop = 0;
      stage.scrollLeft = stageScrollsX && opts.dir === 'rtl' ? stage.scrollWidth : 0;
    }
    relocate(spread);
    // Neighbours are loaded ahead; pages further away are released.
    const keep = new Set<number>();
    for (let s = target - RELEASE_SPREADS; s <= target + RELEASE_SPREADS; s++)
      for (const i of spreads[s] ?? []) keep.add(i);
    for (const slot of slots.values()) if (!keep.has(slot.index)) release(slot);
    for (let s = target - KEEP_SPREADS; s <= target + KEEP_SPREADS; s++) {
      for (const i of spreads[s] ?? [])
        void load(slots.get(i)!).then(() => gen === generation && current === target && layoutCurrentSpread());
    }
    return true;
  };

  // --- Webtoon mode ----------------------------------------------------------

  let stripTops: number[] = [];
  let stripFrame = 0;

  const stripAspect = () => {
    for (const index of pageIndices) {
      const size = slots.get(index)!.size;
      if (size) return size.height / size.width;
    }
    return 1.5;
  };

  const layoutStrip = () => {
    const view = viewSize();
    const width = webtoonWidth(view.width);
    const aspect = stripAspect();
    stripTops = [];
    let y = 0;
    sheet.style.width = `${width}px`;
    for (const index of pageIndices) {
      const slot = slots.get(index)!;
      const height = slot.size ? (width * slot.size.height) / slot.size.width : width * aspect;
      stripTops.push(y);
      if (slot.el) place(slot, 0, y, width, height);
      y += height;
    }
    sheet.style.height = `${Math.max(y, view.height)}px`;
    stage.style.overflowY = 'auto';
    stage.style.overflowX = 'hidden';
  };

  const stripUpdate = () => {
    const view = viewSize();
    const at = webtoonCurrentPage(stripTops, stage.scrollTop, view.height);
    const keep = new Set<number>();
    for (let p = at - STRIP_RELEASE; p <= at + STRIP_RELEASE; p++)
      if (pageIndices[p] !== undefined) keep.add(pageIndices[p]!);
    for (const slot of slots.values()) if (!keep.has(slot.index)) release(slot);
    for (let p = Math.max(0, at - 1); p <= at + STRIP_AHEAD && p < pageIndices.length; p++) {
      const slot = slots.get(pageIndices[p]!)!;
      if (!slot.el && !slot.loading) {
        const known = !!slot.size;
        void load(slot).then((ok) => {
          if (!ok || destroyed || opts.mode !== 'webtoon') return;
          // A page whose height was a guess moves the ones below it.
          if (!known) {
            const anchor = webtoonCurrentPage(stripTops, stage.scrollTop, viewSize().height);
            const offset = stage.scrollTop - (stripTops[anchor] ?? 0);
            layoutStrip();
            stage.scrollTop = (stripTops[anchor] ?? 0) + offset;
          } else layoutStrip();
        });
      }
    }
    if (at !== current || !position) {
      current = at;
      relocate([pageIndices[at]!]);
    }
  };

  const onStripScroll = () => {
    if (opts.mode !== 'webtoon' || stripFrame) return;
    stripFrame = win.requestAnimationFrame(() => {
      stripFrame = 0;
      if (!destroyed && opts.mode === 'webtoon') stripUpdate();
    });
  };
  stage.addEventListener('scroll', onStripScroll, { passive: true });

  const showStripPage = async (p: number): Promise<boolean> => {
    if (p < 0 || p >= pageIndices.length) return false;
    const slot = slots.get(pageIndices[p]!)!;
    await load(slot);
    if (destroyed) return false;
    layoutStrip();
    stage.scrollTop = stripTops[p] ?? 0;
    current = -1;
    stripUpdate();
    return true;
  };

  // --- Navigation ------------------------------------------------------------

  const showPage = (index: number): Promise<boolean> => {
    if (opts.mode === 'webtoon') {
      const p = pagePos(index);
      return p === -1 ? Promise.resolve(false) : showStripPage(p);
    }
    const s = spreadOf(spreads, index);
    return s === -1 ? Promise.resolve(false) : showSpread(s);
  };

  const step = (delta: number): Promise<boolean> => {
    if (opts.mode === 'webtoon') return showStripPage(current + delta);
    return showSpread(current + delta);
  };

  const targetIndex = (target: GoToTarget): number | null => {
    if (typeof target === 'number') return Number.isInteger(target) && slots.has(target) ? target : null;
    if (isCfi(target)) {
      const index = sectionOfCfi(book, target);
      return index !== null && slots.has(index) ? index : null;
    }
    const hit = resolveBookHref(book, target);
    return hit && slots.has(hit.index) ? hit.index : null;
  };

  /** Lays the pages out anew for the current options, keeping the first visible page. */
  const rebuild = async () => {
    const keepIndex = visible.length ? Math.min(...visible) : pageIndices[0]!;
    generation += 1;
    for (const slot of slots.values()) if (slot.el) slot.el.style.display = 'none';
    current = -1;
    host.style.background = opts.background;
    if (opts.mode === 'webtoon') {
      sheet.style.height = '';
      await showStripPage(Math.max(0, pagePos(keepIndex)));
    } else {
      repair();
      stage.scrollTop = 0;
      stage.scrollLeft = 0;
      await showPage(keepIndex);
    }
  };

  const resizeObserver = 'ResizeObserver' in win ? new win.ResizeObserver(() => onResize()) : null;
  const onResize = () => {
    const { width, height } = viewSize();
    if (width === lastSize.w && height === lastSize.h) return;
    lastSize = { w: width, h: height };
    if (destroyed || current === -1) return;
    if (opts.mode === 'webtoon') {
      const p = current;
      layoutStrip();
      stage.scrollTop = stripTops[p] ?? 0;
      return;
    }
    const wasTwoUp = twoUp;
    const { width: w, height: h } = viewSize();
    if (showsTwoPages(opts.spread, w, h) !== wasTwoUp) void rebuild();
    else layoutCurrentSpread();
  };

  host.addEventListener('click', onHostClick);
  doc.addEventListener('selectionchange', onDocSelection);

  const renderer: PageRenderer = {
    layout: { ...DEFAULT_LAYOUT },
    currentView: null,
    loadedViews: () => [],
    rectInHost: (_view, rect) => new DOMRect(rect.x, rect.y, rect.width, rect.height),
    pointInView: () => ({ x: 0.5, y: 0.5 }),
  };

  const progressionLtr = () => opts.dir !== 'rtl';

  const handle: BookHandle = {
    book,
    metadata: book.metadata,
    toc: book.toc,
    isFixedLayout: true,
    get dir() {
      return opts.dir;
    },
    paginator: renderer,
    bridges,
    next: () => step(1),
    prev: () => step(-1),
    goLeft: () => step(progressionLtr() ? -1 : 1),
    goRight: () => step(progressionLtr() ? 1 : -1),
    async goTo(target) {
      const index = targetIndex(target);
      if (index === null) return false; // A target that cannot be resolved is ignored.
      return showPage(index);
    },
    async goToFraction(fraction) {
      const { index } = sectionAtFraction(book.sections, fraction);
      const nearest = pageIndices.reduce(
        (best, i) => (Math.abs(i - index) < Math.abs(best - index) ? i : best),
        pageIndices[0]!,
      );
      return showPage(nearest);
    },
    async locate(cfi) {
      return handle.goTo(cfi);
    },
    getCurrentIndex: () => (visible.length ? Math.min(...visible) : 0),
    sectionCount: () => book.sections.length,
    sectionFractions: () => sectionFractions(book.sections),
    position: () => position,
    getVisiblePages: () => [...visible],
    setMangaLayout(layout) {
      const next = { ...opts, ...layout };
      const reopen = next.dir !== opts.dir || next.spread !== opts.spread || next.mode !== opts.mode;
      // A new fit starts from the fit size again.
      if (next.zoom !== opts.zoom && layout.zoomFactor === undefined) next.zoomFactor = 1;
      next.zoomFactor = clampZoom(next.zoomFactor);
      const refit = next.zoom !== opts.zoom;
      const rezoom = next.zoomFactor !== opts.zoomFactor;
      opts = next;
      host.style.background = opts.background;
      if (reopen) void rebuild();
      else if (refit && opts.mode === 'paged') layoutCurrentSpread();
      else if (rezoom && opts.mode === 'paged' && current !== -1) zoomCurrentSpread();
    },
    setConfig() {
      // Reader appearance settings apply to reflowable books only.
    },
    addAnnotation(annotation) {
      marks.addAnnotation(annotation);
      for (const slot of slots.values()) drawAnnotations(slot);
    },
    removeAnnotation(cfi) {
      marks.removeAnnotation(cfi);
    },
    async *search(query, searchOptions = {}) {
      handle.clearSearch();
      if (kind === 'image') return;
      const source = async (index: number) =>
        slots.has(index) ? fetchSectionDocument(book.sections[index]!.url, searchOptions.signal) : null;
      for await (const group of searchBook(book, source, query, options.matchText, searchOptions)) {
        marks.addSearchHits(group.hits.map((h) => h.cfi));
        const slot = slots.get(group.index);
        if (slot) drawAnnotations(slot);
        yield group;
      }
    },
    clearSearch() {
      marks.clearSearch();
    },
    // Comic pages are images: no text to give.
    extractText: () => extractSectionTexts(book.sections, () => kind !== 'image'),
    clearSelection() {
      for (const slot of slots.values()) slot.doc?.getSelection()?.removeAllRanges();
      const selection = doc.getSelection();
      if (selection && host.contains(selection.anchorNode)) selection.removeAllRanges();
    },
    on: (event, listener) => events.on(event, listener),
    destroy() {
      if (destroyed) return;
      destroyed = true;
      generation += 1;
      if (selectionTimer) clearTimeout(selectionTimer);
      if (stripFrame) win.cancelAnimationFrame(stripFrame);
      resizeObserver?.disconnect();
      doc.removeEventListener('selectionchange', onDocSelection);
      stage.removeEventListener('scroll', onStripScroll);
      for (const bridge of Object.values(bridges)) bridge.detach();
      for (const slot of slots.values()) release(slot);
      host.remove();
      events.clear();
    },
  };

  host.style.background = opts.background;
  lastSize = { w: viewSize().width, h: viewSize().height };
  if (opts.mode === 'paged') repair();
  resizeObserver?.observe(host);

  // Start at the saved page when it resolves, else at the text start, else at the first page that loads.
  let opened = false;
  if (options.lastLocation) opened = await handle.goTo(options.lastLocation);
  if (!opened && !destroyed) {
    const start = textStart(book);
    opened = await handle.goTo(slots.has(start.index) ? start.index : pageIndices[0]!);
  }
  for (let p = 0; !opened && !destroyed && p < pageIndices.length; p++) opened = await showPage(pageIndices[p]!);
  return handle;
}
