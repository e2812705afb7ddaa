// Paged mode of the fixed-layout renderer: the pages paired into spreads
// (one or two pages, as the view's shape and the book's spread setting
// say), one spread on screen, fitted and zoomed, with its neighbours loaded
// ahead and pages further away released. A zoomed comic page pans by
// dragging it with the mouse.

import { DEFAULT_PAGE } from './fixed-page-loaders';
import { clampZoom, layoutSpread, pairSpreads, scrollKeepingCentre, showsTwoPages, spreadOf } from './fixed-pages';
import type { FixedScene } from './fixed-scene';

const KEEP_SPREADS = 1; // spreads loaded on each side of the current one
const RELEASE_SPREADS = 2; // beyond this, pages are released

export class PagedMode {
  private spreads: number[][] = [];
  private twoUp = false;
  /** Whether the current spread is taller than the view (fit-width), so the stage scrolls. */
  private stageScrolls = false;
  /** Whether it is also wider than the view (zoomed in). */
  private stageScrollsX = false;
  private drag: { x: number; y: number; left: number; top: number; moved: boolean } | null = null;
  /** Whether the click that comes next ends a drag. */
  private dragClick = false;

  constructor(private readonly scene: FixedScene) {
    const { stage } = scene;
    stage.addEventListener('pointerdown', this.onDragStart);
    stage.addEventListener('pointermove', this.onDragMove);
    stage.addEventListener('pointerup', this.onDragEnd);
    stage.addEventListener('pointercancel', this.onDragEnd);
  }

  /** Pairs the pages into spreads anew, for the view's shape and the options. */
  repair(): void {
    const { pages, state } = this.scene;
    const { width, height } = this.scene.viewSize();
    this.twoUp = state.opts.mode === 'paged' && showsTwoPages(state.opts.spread, width, height);
    const pairing = pages.pageIndices.map((index) => {
      const side = pages.slot(index).side;
      return { index, ...(side ? { side } : {}) };
    });
    this.spreads = pairSpreads(pairing, this.twoUp, state.opts.dir);
  }

  /** Whether the view's new shape shows another number of pages to a spread. */
  pairingChanged(): boolean {
    const { width, height } = this.scene.viewSize();
    return showsTwoPages(this.scene.state.opts.spread, width, height) !== this.twoUp;
  }

  /** Whether a click is the end of a drag rather than a tap; asking consumes the answer. */
  takeDragClick(): boolean {
    const was = this.dragClick;
    this.dragClick = false;
    return was;
  }

  /** Shows the spread holding a page's section index. */
  showPage(index: number): Promise<boolean> {
    const s = spreadOf(this.spreads, index);
    return s === -1 ? Promise.resolve(false) : this.show(s);
  }

  async show(target: number): Promise<boolean> {
    const { pages, state, stage, core } = this.scene;
    if (target < 0 || target >= this.spreads.length) return false;
    const gen = ++state.generation;
    const spread = this.spreads[target]!;
    const ok = await Promise.all(spread.map((index) => pages.load(pages.slot(index))));
    if (gen !== state.generation || core.destroyed) return false;
    if (!ok.some(Boolean)) return false;
    const changed = state.current !== target;
    const scrolledBefore = this.stageScrolls;
    state.current = target;
    this.layoutCurrentSpread();
    // Reading or writing the scroll offset forces a layout: only a page taller than the view needs it.
    if (changed && (this.stageScrolls || scrolledBefore)) {
      // A zoomed page opens at the corner where reading starts.
      stage.scrollTop = 0;
      stage.scrollLeft = this.stageScrollsX && state.opts.dir === 'rtl' ? stage.scrollWidth : 0;
    }
    this.scene.relocate(spread);
    // Neighbours are loaded ahead; pages further away are released.
    const keep = new Set<number>();
    for (let s = target - RELEASE_SPREADS; s <= target + RELEASE_SPREADS; s++)
      for (const i of this.spreads[s] ?? []) keep.add(i);
    for (const slot of pages.slots.values()) if (!keep.has(slot.index)) pages.release(slot);
    for (let s = target - KEEP_SPREADS; s <= target + KEEP_SPREADS; s++) {
      for (const i of this.spreads[s] ?? [])
        void pages
          .load(pages.slot(i))
          .then(() => gen === state.generation && state.current === target && this.layoutCurrentSpread());
    }
    return true;
  }

  // The neighbouring spreads are laid out too, hidden where they will show, so
  // that a turn only swaps what is visible and never waits for a layout.
  layoutCurrentSpread(): void {
    const { pages, state, stage, sheet } = this.scene;
    const spread = this.spreads[state.current];
    if (!spread) return;
    const view = this.scene.viewSize();
    const laid = this.spreadBoxes(state.current);
    sheet.style.width = `${laid.width}px`;
    sheet.style.height = `${laid.height}px`;
    this.stageScrollsX = laid.width > view.width + 1;
    this.stageScrolls = laid.height > view.height + 1 || this.stageScrollsX;
    stage.style.overflowY = laid.height > view.height + 1 ? 'auto' : 'hidden';
    stage.style.overflowX = this.stageScrollsX ? 'auto' : 'hidden';
    const placed = new Set<number>();
    for (const s of [state.current - 1, state.current + 1]) {
      if (!this.spreads[s]) continue;
      for (const box of this.spreadBoxes(s).boxes) {
        const slot = pages.slot(box.index);
        if (!slot.el || !slot.size) continue;
        pages.place(slot, box.x, box.y, box.width, box.height, false);
        placed.add(box.index);
      }
    }
    for (const box of laid.boxes) {
      pages.place(pages.slot(box.index), box.x, box.y, box.width, box.height);
      placed.add(box.index);
    }
    for (const slot of pages.slots.values()) if (slot.el && !placed.has(slot.index)) slot.el.style.display = 'none';
  }

  /** Lays the spread out at a new magnification, keeping the middle of the view where it was. */
  zoomCurrentSpread(): void {
    const { stage, sheet, state } = this.scene;
    const view = this.scene.viewSize();
    const before = { w: sheet.offsetWidth, h: sheet.offsetHeight, x: stage.scrollLeft, y: stage.scrollTop };
    this.layoutCurrentSpread();
    const after = this.spreadBoxes(state.current);
    stage.scrollLeft = scrollKeepingCentre(before.x, view.width, before.w, after.width);
    stage.scrollTop = scrollKeepingCentre(before.y, view.height, before.h, after.height);
  }

  private spreadBoxes(s: number) {
    const { pages, state } = this.scene;
    const boxes = (this.spreads[s] ?? []).map((index) => {
      const slot = pages.slot(index);
      const size = slot.size ?? DEFAULT_PAGE;
      return { index, width: size.width, height: size.height, ...(slot.side ? { side: slot.side } : {}) };
    });
    const { opts } = state;
    return layoutSpread(boxes, this.scene.viewSize(), {
      fit: opts.zoom,
      dir: opts.dir,
      twoUp: this.twoUp,
      zoom: clampZoom(opts.zoomFactor),
    });
  }

  // Touch pans natively; PDF and document pages keep the drag for selecting their text.
  private readonly onDragStart = (event: PointerEvent) => {
    this.dragClick = false;
    if (
      this.scene.pages.kind !== 'image' ||
      this.scene.state.opts.mode !== 'paged' ||
      event.pointerType !== 'mouse' ||
      event.button !== 0 ||
      (!this.stageScrollsX && !this.stageScrolls)
    )
      return;
    const { stage } = this.scene;
    this.drag = { x: event.clientX, y: event.clientY, left: stage.scrollLeft, top: stage.scrollTop, moved: false };
  };

  private readonly onDragMove = (event: PointerEvent) => {
    const drag = this.drag;
    if (!drag) return;
    if ((event.buttons & 1) === 0) {
      this.drag = null;
      return;
    }
    const dx = event.clientX - drag.x;
    const dy = event.clientY - drag.y;
    if (!drag.moved && Math.hypot(dx, dy) < 4) return;
    drag.moved = true;
    this.scene.stage.scrollLeft = drag.left - dx;
    this.scene.stage.scrollTop = drag.top - dy;
    event.preventDefault();
  };

  private readonly onDragEnd = () => {
    // The click that ends a drag is not a tap.
    this.dragClick = this.drag?.moved ?? false;
    this.drag = null;
  };
}
