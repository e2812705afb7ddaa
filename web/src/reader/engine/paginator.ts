// The paginator: shows one section at a time in its frame, turns pages,
// preloads the neighbouring sections and unloads the others, and lays
// everything out again when the view or its attributes change.
//
// Its settings are attributes of the host element (`flow`, `gap`, `margin`,
// `max-inline-size`, `max-block-size`, `max-column-count`, `animated`,
// `allow-scripts`), so a change is a plain attribute write.

import { layoutFromAttributes, type LayoutAttributes } from './layout';
import { SectionView } from './section-view';

export interface PaginatorSection {
  url: string;
  linear: boolean;
}

/** Where the view is: the section, its page, and the visible range's ends. */
export interface PageState {
  index: number;
  page: number;
  pages: number;
  /** Shares of the section at the start and the end of the visible window. */
  start: number;
  end: number;
  startRange: Range | null;
  endRange: Range | null;
}

export interface PaginatorHooks {
  /** Runs for each section document before it is shown. */
  prepare?(doc: Document, index: number): void | Promise<void>;
  /** After each layout of a section (overlays and layers repaint). */
  laidOut?(view: SectionView): void;
  unloaded?(index: number): void;
  relocated?(state: PageState): void;
  loaded?(index: number, doc: Document): void;
  failed?(index: number, error: unknown): void;
  /** Events of a section document, for the book handle to interpret. */
  docEvent?(view: SectionView, event: Event): void;
}

/** What to show in a section: its start, its end, a page, or a range. */
export type SectionTarget =
  | { kind: 'start' }
  | { kind: 'end' }
  | { kind: 'fraction'; value: number }
  | { kind: 'range'; resolve: (doc: Document) => Range | null };

export const LAYOUT_ATTRIBUTES = [
  'flow',
  'gap',
  'margin',
  'max-inline-size',
  'max-block-size',
  'max-column-count',
  'animated',
  'allow-scripts',
] as const;

const DOC_EVENTS = ['click', 'keydown', 'selectionchange', 'pointerdown', 'pointerup'] as const;

export class Paginator {
  readonly host: HTMLElement;
  private readonly stage: HTMLElement;
  private sections: PaginatorSection[];
  private hooks: PaginatorHooks;
  private views = new Map<number, SectionView>();
  private loading = new Map<number, Promise<SectionView>>();
  private current: SectionView | null = null;
  private page = 0;
  private generation = 0;
  private attrs: LayoutAttributes;
  private resizeObserver: ResizeObserver | null = null;
  private attrObserver: MutationObserver | null = null;
  private relayoutPending = false;
  private lastState: PageState | null = null;
  /** What a relayout keeps in view: the last target gone to, until the next page turn. */
  private anchor: Range | null = null;
  private scrollListener = () => this.emitRelocate();
  private lastSize = { w: 0, h: 0 };

  constructor(host: HTMLElement, sections: PaginatorSection[], hooks: PaginatorHooks = {}) {
    this.host = host;
    this.sections = sections;
    this.hooks = hooks;
    this.attrs = layoutFromAttributes((n) => host.getAttribute(n));
    if (getComputedStyle(host).position === 'static') host.style.position = 'relative';
    host.style.overflow = 'hidden';
    this.stage = host.ownerDocument.createElement('div');
    this.stage.className = 'mirel-stage';
    Object.assign(this.stage.style, { position: 'absolute', inset: '0', overflow: 'hidden' });
    host.appendChild(this.stage);
    this.stage.addEventListener('scroll', this.scrollListener, { passive: true });
    const win = host.ownerDocument.defaultView!;
    if ('ResizeObserver' in win) {
      this.resizeObserver = new win.ResizeObserver(() => this.scheduleRelayout());
      this.resizeObserver.observe(host);
    }
    this.attrObserver = new win.MutationObserver((records) => {
      const names = records.map((r) => r.attributeName);
      this.attributesChanged(names.includes('allow-scripts'));
    });
    this.attrObserver.observe(host, { attributes: true, attributeFilter: [...LAYOUT_ATTRIBUTES] });
  }

  get layout(): LayoutAttributes {
    return this.attrs;
  }

  get state(): PageState | null {
    return this.lastState;
  }

  get currentView(): SectionView | null {
    return this.current;
  }

  /** Loaded section documents, by index. */
  loadedViews(): SectionView[] {
    return [...this.views.values()].filter((v) => v.doc);
  }

  private size() {
    return { w: this.host.clientWidth || 1, h: this.host.clientHeight || 1 };
  }

  private async viewFor(index: number): Promise<SectionView> {
    // A section still being prepared already has its document; wait for the
    // preparation and layout, or its pages are not known yet.
    const pending = this.loading.get(index);
    if (pending) return pending;
    const ready = this.views.get(index);
    if (ready?.doc) return ready;
    const section = this.sections[index];
    if (!section) throw new Error(`No section ${index}`);
    const view = new SectionView(index, this.stage);
    this.views.set(index, view);
    const { w, h } = this.size();
    const promise = (async () => {
      const doc = await view.load(section.url, this.attrs.allowScripts, w, h);
      for (const type of DOC_EVENTS) {
        doc.addEventListener(type, (event) => this.hooks.docEvent?.(view, event));
      }
      await this.hooks.prepare?.(doc, index);
      if (!this.views.has(index)) throw new Error('section unloaded');
      view.layout(this.attrs, w, h);
      this.hooks.laidOut?.(view);
      this.hooks.loaded?.(index, doc);
      return view;
    })();
    this.loading.set(index, promise);
    try {
      return await promise;
    } catch (err) {
      if (this.views.get(index) === view) this.views.delete(index);
      view.destroy();
      throw err;
    } finally {
      this.loading.delete(index);
    }
  }

  /** Shows section `index` at `target`; resolves once it is on screen (false when superseded or failed). */
  async display(index: number, target: SectionTarget = { kind: 'start' }): Promise<boolean> {
    const generation = ++this.generation;
    let view: SectionView;
    try {
      view = await this.viewFor(index);
    } catch (err) {
      if (generation === this.generation) this.hooks.failed?.(index, err);
      return false;
    }
    if (generation !== this.generation || !view.doc) return false;
    let page = 0;
    let offset: number | null = null;
    if (target.kind === 'end') page = view.pages - 1;
    else if (target.kind === 'fraction') {
      const f = Math.min(1, Math.max(0, target.value));
      page = Math.min(view.pages - 1, Math.floor(f * view.pages));
      if (view.scrolled) offset = f * Math.max(0, view.extent - this.size().h);
    } else if (target.kind === 'range') {
      const range = target.resolve(view.doc);
      if (range) {
        this.anchor = range;
        page = view.pageOf(range);
        if (view.scrolled) offset = view.positionOf(range);
      }
    }
    if (view.scrolled && target.kind === 'end') offset = Math.max(0, view.extent - this.size().h);
    if (target.kind !== 'range') this.anchor = null;
    this.show(view, page, offset ?? (view.scrolled ? 0 : null));
    this.preloadAround(index);
    return true;
  }

  private show(view: SectionView, page: number, scrollOffset: number | null) {
    const switching = this.current !== view;
    if (switching) {
      if (this.current) {
        this.current.frame.style.visibility = 'hidden';
        this.current.frame.style.zIndex = '0';
      }
      this.current = view;
      view.frame.style.visibility = 'visible';
      view.frame.style.zIndex = '1';
      this.stage.style.overflowY = view.scrolled ? 'auto' : 'hidden';
    }
    this.page = Math.max(0, Math.min(view.pages - 1, page));
    if (view.scrolled) {
      view.frame.style.transform = '';
      view.frame.style.transition = '';
      this.stage.scrollTop = scrollOffset ?? 0;
    } else {
      this.stage.scrollTop = 0;
      const { x, y } = view.translation(view.pageStart(this.page));
      view.frame.style.transition = this.attrs.animated && !switching ? 'transform 220ms ease-out' : '';
      view.frame.style.transform = `translate(${x}px, ${y}px)`;
    }
    this.emitRelocate();
  }

  private preloadAround(index: number) {
    const keep = new Set([index - 1, index, index + 1].filter((i) => i >= 0 && i < this.sections.length));
    for (const [i, view] of this.views) {
      if (!keep.has(i)) {
        this.views.delete(i);
        view.destroy();
        this.hooks.unloaded?.(i);
      }
    }
    for (const i of keep) {
      if (!this.views.has(i)) this.viewFor(i).catch(() => undefined);
    }
  }

  private emitRelocate() {
    const view = this.current;
    if (!view?.doc || !view.geometry) return;
    const size = view.geometry.pageSize;
    let startPos: number;
    let endPos: number;
    let start: number;
    let end: number;
    if (view.scrolled) {
      startPos = this.stage.scrollTop;
      endPos = startPos + this.size().h;
      start = view.extent > 0 ? startPos / view.extent : 0;
      end = view.extent > 0 ? Math.min(1, endPos / view.extent) : 1;
    } else {
      startPos = view.pageStart(this.page);
      endPos = startPos + size;
      start = this.page / view.pages;
      end = (this.page + 1) / view.pages;
    }
    const state: PageState = {
      index: view.index,
      page: this.page,
      pages: view.pages,
      start,
      end,
      startRange: view.pointAt(startPos),
      endRange: view.pointAt(endPos),
    };
    this.lastState = state;
    this.hooks.relocated?.(state);
  }

  /** Whether the current page is the section's last / first. */
  private atEnd(): boolean {
    const view = this.current!;
    if (view.scrolled) return this.stage.scrollTop + this.size().h >= view.extent - 2;
    return this.page >= view.pages - 1;
  }

  private atStart(): boolean {
    const view = this.current!;
    if (view.scrolled) return this.stage.scrollTop <= 1;
    return this.page <= 0;
  }

  async next(): Promise<boolean> {
    const view = this.current;
    if (!view) return false;
    this.anchor = null;
    if (!this.atEnd()) {
      if (view.scrolled) {
        const h = this.size().h;
        this.show(view, this.page, Math.min(view.extent - h, this.stage.scrollTop + h - this.attrs.marginPx));
      } else {
        this.show(view, this.page + 1, null);
      }
      return true;
    }
    if (view.index + 1 >= this.sections.length) return false;
    return this.display(view.index + 1, { kind: 'start' });
  }

  async prev(): Promise<boolean> {
    const view = this.current;
    if (!view) return false;
    this.anchor = null;
    if (!this.atStart()) {
      if (view.scrolled) {
        const h = this.size().h;
        this.show(view, this.page, Math.max(0, this.stage.scrollTop - h + this.attrs.marginPx));
      } else {
        this.show(view, this.page - 1, null);
      }
      return true;
    }
    if (view.index <= 0) return false;
    return this.display(view.index - 1, { kind: 'end' });
  }

  private attributesChanged(reload: boolean) {
    this.attrs = layoutFromAttributes((n) => this.host.getAttribute(n));
    if (reload) {
      // A changed script permission needs fresh frames.
      const state = this.lastState;
      for (const [i, view] of this.views) {
        view.destroy();
        this.hooks.unloaded?.(i);
      }
      this.views.clear();
      this.current = null;
      if (state) {
        const anchor = state.startRange;
        void this.display(state.index, anchor ? this.anchorTarget(anchor) : { kind: 'fraction', value: state.start });
      }
      return;
    }
    this.relayout();
  }

  private anchorTarget(anchor: Range): SectionTarget {
    // The anchor lives in the old document; rebuild it in the new one by text offset.
    const startNode = anchor.startContainer;
    const offset = anchor.startOffset;
    const path: number[] = [];
    for (let n: Node | null = startNode; n?.parentNode; n = n.parentNode) {
      path.unshift(Array.prototype.indexOf.call(n.parentNode.childNodes, n) as number);
    }
    return {
      kind: 'range',
      resolve: (doc) => {
        let node: Node | null = doc;
        for (const i of path) node = node?.childNodes[i] ?? null;
        if (!node) return null;
        const range = doc.createRange();
        range.setStart(node, Math.min(offset, node.nodeType === 1 ? node.childNodes.length : (node as Text).length));
        return range;
      },
    };
  }

  private scheduleRelayout() {
    if (this.relayoutPending) return;
    this.relayoutPending = true;
    const win = this.host.ownerDocument.defaultView!;
    win.requestAnimationFrame(() => {
      this.relayoutPending = false;
      const { w, h } = this.size();
      if (w === this.lastSize.w && h === this.lastSize.h) return;
      this.relayout();
    });
  }

  /** Lays every loaded section out again, keeping the first visible character in view. */
  relayout(): void {
    const { w, h } = this.size();
    this.lastSize = { w, h };
    const anchor = this.anchor ?? this.lastState?.startRange ?? null;
    for (const view of this.views.values()) {
      if (!view.doc) continue;
      view.layout(this.attrs, w, h);
      this.hooks.laidOut?.(view);
    }
    const view = this.current;
    if (!view?.doc) return;
    this.stage.style.overflowY = view.scrolled ? 'auto' : 'hidden';
    if (anchor?.startContainer.ownerDocument === view.doc) {
      this.show(view, view.pageOf(anchor), view.scrolled ? view.positionOf(anchor) : null);
    } else {
      this.show(view, Math.min(this.page, view.pages - 1), null);
    }
  }

  /** Position of a frame-viewport point on the visible page: fractions of the view's width and height. */
  pointInView(view: SectionView, clientX: number, clientY: number): { x: number; y: number } {
    const frameBox = view.frame.getBoundingClientRect();
    const hostBox = this.host.getBoundingClientRect();
    const x = frameBox.left + clientX - hostBox.left;
    const y = frameBox.top + clientY - hostBox.top;
    return { x: x / (hostBox.width || 1), y: y / (hostBox.height || 1) };
  }

  /** A rectangle of a frame's viewport in the host's coordinates. */
  rectInHost(view: SectionView, rect: DOMRect | DOMRectReadOnly): DOMRect {
    const frameBox = view.frame.getBoundingClientRect();
    const hostBox = this.host.getBoundingClientRect();
    return new DOMRect(
      frameBox.left - hostBox.left + rect.left,
      frameBox.top - hostBox.top + rect.top,
      rect.width,
      rect.height,
    );
  }

  destroy(): void {
    this.generation += 1;
    this.resizeObserver?.disconnect();
    this.attrObserver?.disconnect();
    this.stage.removeEventListener('scroll', this.scrollListener);
    for (const [i, view] of this.views) {
      view.destroy();
      this.hooks.unloaded?.(i);
    }
    this.views.clear();
    this.current = null;
    this.stage.remove();
  }
}
