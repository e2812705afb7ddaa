// `openBook`: mounts the paginator for a book in a container and returns the
// book handle through which the reader screen and the later layers drive it.

import { cfiFromRange, cfiToRange, isCfi } from './cfi';
import { encodeBookPath, resolveBookHref, sectionOfCfi as sectionOfCfiIn, textStart, type EngineBook } from './book';
import type { BookHandle, EngineConfig, GoToTarget, OpenBookOptions } from './book-handle';
import { forwardKeyTo } from './events';
import { openFixedBook } from './fixed-layout';
import { HandleCore } from './handle-core';
import { DEFAULT_LAYOUT, layoutToAttributes, type LayoutAttributes } from './layout';
import { fractionOf, locationsOf, sectionAtFraction } from './locations';
import { Paginator, type PageState, type SectionTarget } from './paginator';
import { extractSectionTexts, fetchSectionDocument } from './search';
import type { SectionView } from './section-view';

export const LOCATE_HIGHLIGHT = 'mirel-locate-highlight';
const LOCATE_COLOR = '#ffd54a';
const LOCATE_MS = 1600;

export async function openBook(book: EngineBook, options: OpenBookOptions): Promise<BookHandle> {
  if (book.fixedLayout || book.format === 'CBZ' || book.format === 'PDF') return openFixedBook(book, options);
  const core = new HandleCore(book, options);
  const { events, marks } = core;
  const host = options.container.ownerDocument.createElement('div');
  host.className = 'mirel-paginator';
  Object.assign(host.style, { position: 'absolute', inset: '0' });
  options.container.appendChild(host);

  let config: EngineConfig = { ...DEFAULT_LAYOUT, userCss: '', ...options.config };
  const writeAttributes = (layout: Partial<LayoutAttributes>) => {
    for (const [name, value] of Object.entries(layoutToAttributes(layout))) {
      if (value === '') host.removeAttribute(name);
      else host.setAttribute(name, value);
    }
  };
  writeAttributes(config);

  let locateTimer: ReturnType<typeof setTimeout> | null = null;

  const sectionOfCfi = (cfi: string): number | null => sectionOfCfiIn(book, cfi);

  const relocated = (state: PageState) => {
    const section = book.sections[state.index];
    if (!section) return;
    const start = state.startRange;
    const entry = core.tocAt(state.index, start);
    core.relocated({
      fraction: fractionOf(book.sections, state.index, state.end),
      cfi: start ? cfiFromRange(start, section.cfi) : `epubcfi(${section.cfi})`,
      tocLabel: entry?.label ?? '',
      tocHref: entry?.href ?? '',
      section: { current: state.index, total: book.sections.length },
      location: locationsOf(book.sections, state.index, state.start, state.end),
    });
  };

  const handleClick = (view: SectionView, event: MouseEvent) => {
    const doc = view.doc;
    if (!doc || event.defaultPrevented) return;
    const target =
      event.target instanceof doc.defaultView!.Element
        ? event.target
        : ((event.target as Node | null)?.parentElement ?? null);
    const anchor = target?.closest('a[href]') as HTMLAnchorElement | null;
    if (anchor) {
      event.preventDefault();
      const href = anchor.href || anchor.getAttribute('href') || '';
      const base = new URL(book.sections[view.index]!.url, doc.baseURI);
      let url: URL;
      try {
        url = new URL(href, doc.baseURI);
      } catch {
        return;
      }
      // Section URLs are the book's base followed by the path inside the book.
      const first = new URL(book.sections[0]!.url, doc.baseURI).pathname;
      const bookRoot = first.slice(0, first.length - encodeBookPath(book.sections[0]!.href).length);
      if (url.origin === base.origin && url.pathname.startsWith(bookRoot)) {
        const inner = decodeURIComponent(url.pathname.slice(bookRoot.length)) + url.hash;
        events.emit('link', { href: inner });
        void handle.goTo(inner);
      } else if (url.origin !== base.origin) {
        events.emit('external-link', { href: url.href });
      }
      return;
    }
    if (core.clickClaimed(target, doc, view.index, event)) return;
    const { x, y } = paginator.pointInView(view, event.clientX, event.clientY);
    events.emit('tap', {
      x,
      y,
      index: view.index,
      target,
      doc,
      clientX: event.clientX,
      clientY: event.clientY,
      toScreen: (rect) => {
        const inHost = paginator.rectInHost(view, rect);
        const hostBox = host.getBoundingClientRect();
        return new DOMRect(hostBox.left + inHost.left, hostBox.top + inHost.top, inHost.width, inHost.height);
      },
    });
  };

  const handleSelection = (view: SectionView) => {
    core.whenSelectionSettles(() => {
      const doc = view.doc;
      if (!doc) return;
      const selection = doc.getSelection();
      if (!selection || selection.isCollapsed || selection.rangeCount === 0) {
        events.emit('selection', null);
        return;
      }
      const range = selection.getRangeAt(0);
      events.emit('selection', {
        cfi: cfiFromRange(range, book.sections[view.index]!.cfi),
        text: selection.toString(),
        rect: paginator.rectInHost(view, range.getBoundingClientRect()),
      });
    });
  };

  const paginator = new Paginator(
    host,
    book.sections.map((s) => ({ url: s.url, linear: s.linear })),
    {
      async prepare(doc, index) {
        await core.prepareSection(doc, index);
        core.attachSection(doc, index);
      },
      laidOut(view) {
        if (!view.doc) return;
        if (config.userCss) view.setUserStyles(config.userCss);
        marks.draw(view.index, view.doc);
        core.paintSection(view.index);
      },
      unloaded(index) {
        core.detachSection(index);
      },
      loaded(index, doc) {
        events.emit('load', { index, doc });
      },
      failed(index, error) {
        // A section that cannot be loaded is skipped with a warning.
        console.warn(`Section ${index} could not be loaded`, error);
        events.emit('error', { index, error });
      },
      relocated,
      docEvent(view, event) {
        if (event.type === 'click') handleClick(view, event as MouseEvent);
        else if (event.type === 'selectionchange') handleSelection(view);
        else if (event.type === 'keydown') forwardKeyTo(host, event as KeyboardEvent);
      },
    },
  );

  const targetFor = (target: GoToTarget): { index: number; at: SectionTarget } | null => {
    if (typeof target === 'number') {
      if (!Number.isInteger(target) || target < 0 || target >= book.sections.length) return null;
      return { index: target, at: { kind: 'start' } };
    }
    if (isCfi(target)) {
      const index = sectionOfCfi(target);
      if (index === null || index >= book.sections.length) return null;
      return { index, at: { kind: 'range', resolve: (doc) => cfiToRange(doc, target) } };
    }
    const hit = resolveBookHref(book, target);
    if (!hit) return null;
    if (!hit.fragment) return { index: hit.index, at: { kind: 'start' } };
    return {
      index: hit.index,
      at: {
        kind: 'range',
        resolve: (doc) => {
          const el = doc.getElementById(hit.fragment);
          if (!el) return null;
          const r = doc.createRange();
          r.selectNode(el);
          return r;
        },
      },
    };
  };

  const ltrProgression = () => book.dir !== 'rtl';

  const handle: BookHandle = {
    ...core.members(),
    isFixedLayout: book.fixedLayout,
    dir: book.dir,
    paginator,
    next: () => paginator.next(),
    prev: () => paginator.prev(),
    goLeft: () => (ltrProgression() ? paginator.prev() : paginator.next()),
    goRight: () => (ltrProgression() ? paginator.next() : paginator.prev()),
    async goTo(target) {
      const t = targetFor(target);
      if (!t) return false; // A target that cannot be resolved is ignored.
      return paginator.display(t.index, t.at);
    },
    async goToFraction(fraction) {
      const { index, within } = sectionAtFraction(book.sections, fraction);
      return paginator.display(index, { kind: 'fraction', value: within });
    },
    async locate(cfi) {
      const ok = await handle.goTo(cfi);
      const index = sectionOfCfi(cfi);
      const view = paginator.currentView;
      if (!ok || index === null || !view?.doc || view.index !== index) return false;
      const range = cfiToRange(view.doc, cfi);
      if (!range) return false;
      marks.removeEverywhere(LOCATE_HIGHLIGHT);
      marks
        .overlaysOf(index, view.doc)
        .add({ key: LOCATE_HIGHLIGHT, style: 'highlight', color: LOCATE_COLOR, clickable: false }, range);
      if (locateTimer) clearTimeout(locateTimer);
      locateTimer = setTimeout(() => {
        locateTimer = null;
        marks.removeEverywhere(LOCATE_HIGHLIGHT);
      }, LOCATE_MS);
      return true;
    },
    getCurrentIndex: () => paginator.state?.index ?? 0,
    getVisiblePages: () => (paginator.state ? [paginator.state.index] : []),
    setMangaLayout() {
      // Reflowable books have no fixed-layout options.
    },
    setConfig(partial) {
      config = { ...config, ...partial };
      if (book.fixedLayout) return;
      if (partial.userCss !== undefined) {
        for (const view of paginator.loadedViews()) view.setUserStyles(config.userCss);
      }
      const { userCss: _css, ...layout } = partial;
      writeAttributes(layout);
      if (partial.userCss !== undefined && Object.keys(layout).length === 0) paginator.relayout();
    },
    addAnnotation(annotation) {
      marks.addAnnotation(annotation);
      for (const view of paginator.loadedViews()) marks.draw(view.index, view.doc!);
    },
    async *search(query, opts = {}) {
      handle.clearSearch();
      const loaded = new Map(paginator.loadedViews().map((v) => [v.index, v.doc!]));
      const source = async (index: number) => {
        if (!book.sections[index]!.linear && !loaded.has(index)) return null;
        return loaded.get(index) ?? fetchSectionDocument(book.sections[index]!.url, opts.signal);
      };
      yield* core.search(query, opts, source, (index) => {
        const view = paginator.loadedViews().find((v) => v.index === index);
        if (view?.doc) marks.draw(view.index, view.doc);
      });
    },
    extractText: () => extractSectionTexts(book.sections),
    clearSelection() {
      for (const view of paginator.loadedViews()) view.doc?.getSelection()?.removeAllRanges();
    },
    destroy() {
      if (!core.beginDestroy()) return;
      if (locateTimer) clearTimeout(locateTimer);
      paginator.destroy();
      core.finishDestroy(host);
    },
  };

  // Start at the saved position when it resolves, else at the text start.
  let opened = await core.openSaved(handle);
  if (!opened) {
    const start = textStart(book);
    opened = await handle.goTo(start.fragment ? `${book.sections[start.index]!.href}#${start.fragment}` : start.index);
    if (!opened) {
      // Skip sections that fail to load.
      for (let i = 0; i < book.sections.length && !opened; i++) opened = await paginator.display(i);
    }
  }
  return handle;
}
