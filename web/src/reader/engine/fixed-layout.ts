// The fixed-layout renderer: pre-paginated EPUB sections, comic pages and
// PDF pages, each scaled into the view as a whole page, one or two to a
// spread (fixed-paged.ts), or all in one vertical strip (webtoon,
// fixed-strip.ts). It offers the same book handle as the paginator; its
// locations are page indices. The pages themselves, loaded near the view and
// released far from it, are the page store's (fixed-page-store.ts); this
// file puts the parts together and turns the pages' clicks and selections
// into the handle's events.

import { cfiFromRange, isCfi } from './cfi';
import { resolveBookHref, sectionOfCfi, textStart, type EngineBook } from './book';
import type { BookHandle, FixedLayoutOptions, GoToTarget, OpenBookOptions, PageRenderer } from './book-handle';
import { forwardKeyTo } from './events';
import type { Slot } from './fixed-page-loaders';
import { PageStore } from './fixed-page-store';
import { PagedMode } from './fixed-paged';
import { clampZoom, spreadModeOf } from './fixed-pages';
import type { FixedScene, FixedState } from './fixed-scene';
import { StripMode } from './fixed-strip';
import { HandleCore, onFormControl } from './handle-core';
import { DEFAULT_LAYOUT } from './layout';
import { fractionOf, sectionAtFraction } from './locations';
import { extractSectionTexts, fetchSectionDocument } from './search';

export async function openFixedBook(book: EngineBook, options: OpenBookOptions): Promise<BookHandle> {
  const core = new HandleCore(book, options);
  const { events, marks } = core;
  const doc = options.container.ownerDocument;
  const win = doc.defaultView!;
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

  const opts: FixedLayoutOptions = {
    dir: book.dir,
    spread: spreadModeOf(book.rendition.spread),
    zoom: 'fit-page',
    zoomFactor: 1,
    mode: 'paged',
    background: '',
    ...options.manga,
  };
  const state: FixedState = { opts, current: -1, generation: 0 };
  let visible: number[] = [];
  let lastSize = { w: 0, h: 0 };

  const viewSize = () => ({ width: host.clientWidth || 1, height: host.clientHeight || 1 });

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

  const onHostClick = (event: MouseEvent) => {
    if (paged.takeDragClick()) return;
    if (event.defaultPrevented) return;
    const target = event.target instanceof Element ? event.target : null;
    if (onFormControl(target)) return;
    const selection = doc.getSelection();
    if (selection && !selection.isCollapsed && host.contains(selection.anchorNode)) return;
    const slot = pages.slotAt(target);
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

  // An in-book link as a book path, when it names one of the book's sections.
  const resolveInner = (url: URL): string | null => {
    for (const s of book.sections) {
      const sectionUrl = new URL(s.url, doc.baseURI);
      if (sectionUrl.pathname === url.pathname) return s.href + url.hash;
    }
    return null;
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
    if (core.clickClaimed(target, pageDoc, slot.index, event)) return;
    const screen = frameToScreen(slot)(new DOMRect(event.clientX, event.clientY, 0, 0));
    emitTap(target, pageDoc, event.clientX, event.clientY, screen.left, screen.top, slot.index, frameToScreen(slot));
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
    core.whenSelectionSettles(() => {
      const selection = selDoc.getSelection();
      if (!selection || selection.isCollapsed || selection.rangeCount === 0) {
        emitSelection(null, null);
        return;
      }
      const range = selection.getRangeAt(0);
      const owner = slot ?? pages.slotAt(range.startContainer.parentElement);
      if (!slot && !host.contains(range.startContainer)) return;
      emitSelection(range, owner);
    });
  };
  const onDocSelection = () => onSelectionChange(doc, null);

  const forwardKey = (e: KeyboardEvent) => forwardKeyTo(host, e);

  const pages = new PageStore({
    doc,
    win,
    sheet,
    book,
    options,
    core,
    listen(slot, pageDoc) {
      pageDoc.addEventListener('click', (e) => onFrameClick(slot, e));
      pageDoc.addEventListener('selectionchange', () => onSelectionChange(pageDoc, slot));
      pageDoc.addEventListener('keydown', forwardKey);
    },
  });
  const { pageIndices, slots, kind } = pages;

  const relocate = (shown: number[]) => {
    if (!shown.length) return;
    visible = shown;
    const ordered = [...shown].sort((a, b) => a - b);
    const first = ordered[0]!;
    const last = ordered[ordered.length - 1]!;
    const entry = core.tocAt(first);
    core.relocated({
      fraction: fractionOf(book.sections, last, 1),
      cfi: `epubcfi(${book.sections[first]!.cfi})`,
      tocLabel: entry?.label ?? '',
      tocHref: entry?.href ?? '',
      section: { current: first, total: book.sections.length },
      location: { current: pages.pagePos(first), next: pages.pagePos(last) + 1, total: pageIndices.length },
    });
  };

  const scene: FixedScene = { win, host, stage, sheet, pages, core, state, viewSize, relocate };
  const paged = new PagedMode(scene);
  const strip = new StripMode(scene);

  // --- Navigation ------------------------------------------------------------

  const showPage = (index: number): Promise<boolean> => {
    if (state.opts.mode === 'webtoon') {
      const p = pages.pagePos(index);
      return p === -1 ? Promise.resolve(false) : strip.show(p);
    }
    return paged.showPage(index);
  };

  const step = (delta: number): Promise<boolean> => {
    if (state.opts.mode === 'webtoon') return strip.show(state.current + delta);
    return paged.show(state.current + delta);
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
    state.generation += 1;
    for (const slot of slots.values()) if (slot.el) slot.el.style.display = 'none';
    state.current = -1;
    host.style.background = state.opts.background;
    if (state.opts.mode === 'webtoon') {
      sheet.style.height = '';
      await strip.show(Math.max(0, pages.pagePos(keepIndex)));
    } else {
      paged.repair();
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
    if (core.destroyed || state.current === -1) return;
    if (state.opts.mode === 'webtoon') {
      strip.resized();
      return;
    }
    if (paged.pairingChanged()) void rebuild();
    else paged.layoutCurrentSpread();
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

  const progressionLtr = () => state.opts.dir !== 'rtl';
  const drawAnnotations = (slot: Slot) => {
    if (slot.doc) marks.draw(slot.index, slot.doc);
  };

  const handle: BookHandle = {
    ...core.members(),
    isFixedLayout: true,
    get dir() {
      return state.opts.dir;
    },
    paginator: renderer,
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
    getVisiblePages: () => [...visible],
    setMangaLayout(layout) {
      const before = state.opts;
      const next = { ...before, ...layout };
      const reopen = next.dir !== before.dir || next.spread !== before.spread || next.mode !== before.mode;
      // A new fit starts from the fit size again.
      if (next.zoom !== before.zoom && layout.zoomFactor === undefined) next.zoomFactor = 1;
      next.zoomFactor = clampZoom(next.zoomFactor);
      const refit = next.zoom !== before.zoom;
      const rezoom = next.zoomFactor !== before.zoomFactor;
      state.opts = next;
      host.style.background = next.background;
      if (reopen) void rebuild();
      else if (refit && next.mode === 'paged') paged.layoutCurrentSpread();
      else if (rezoom && next.mode === 'paged' && state.current !== -1) paged.zoomCurrentSpread();
    },
    setConfig() {
      // Reader appearance settings apply to reflowable books only.
    },
    addAnnotation(annotation) {
      marks.addAnnotation(annotation);
      for (const slot of slots.values()) drawAnnotations(slot);
    },
    async *search(query, searchOptions = {}) {
      handle.clearSearch();
      if (kind === 'image') return;
      const source = async (index: number) =>
        slots.has(index) ? fetchSectionDocument(book.sections[index]!.url, searchOptions.signal) : null;
      yield* core.search(query, searchOptions, source, (index) => {
        const slot = slots.get(index);
        if (slot) drawAnnotations(slot);
      });
    },
    // Comic pages are images: no text to give.
    extractText: () => extractSectionTexts(book.sections, () => kind !== 'image'),
    clearSelection() {
      for (const slot of slots.values()) slot.doc?.getSelection()?.removeAllRanges();
      const selection = doc.getSelection();
      if (selection && host.contains(selection.anchorNode)) selection.removeAllRanges();
    },
    destroy() {
      if (!core.beginDestroy()) return;
      state.generation += 1;
      strip.destroy();
      resizeObserver?.disconnect();
      doc.removeEventListener('selectionchange', onDocSelection);
      for (const slot of slots.values()) pages.release(slot);
      core.finishDestroy(host);
    },
  };

  host.style.background = state.opts.background;
  lastSize = { w: viewSize().width, h: viewSize().height };
  if (state.opts.mode === 'paged') paged.repair();
  resizeObserver?.observe(host);

  // Start at the saved page when it resolves, else at the text start, else at the first page that loads.
  let opened = await core.openSaved(handle);
  if (!opened && !core.destroyed) {
    const start = textStart(book);
    opened = await handle.goTo(slots.has(start.index) ? start.index : pageIndices[0]!);
  }
  for (let p = 0; !opened && !core.destroyed && p < pageIndices.length; p++) opened = await showPage(pageIndices[p]!);
  return handle;
}
