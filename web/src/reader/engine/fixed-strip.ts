// Webtoon mode of the fixed-layout renderer: every page in one vertical
// strip at one width, scrolled through. Pages around the one in view are
// loaded and the rest released; a page whose height was a guess moves the
// ones below it when it arrives, without moving what the reader looks at.

import { webtoonCurrentPage, webtoonWidth } from './fixed-pages';
import type { FixedScene } from './fixed-scene';

const STRIP_AHEAD = 3;
const STRIP_RELEASE = 6;

export class StripMode {
  /** The top of each page in the strip, by page position. */
  private tops: number[] = [];
  private frame = 0;

  constructor(private readonly scene: FixedScene) {
    scene.stage.addEventListener('scroll', this.onScroll, { passive: true });
  }

  /** Shows the page at position `p`, at the top of the view. */
  async show(p: number): Promise<boolean> {
    const { pages, stage, core, state } = this.scene;
    if (p < 0 || p >= pages.pageIndices.length) return false;
    const slot = pages.slot(pages.pageIndices[p]!);
    await pages.load(slot);
    if (core.destroyed) return false;
    this.layout();
    stage.scrollTop = this.tops[p] ?? 0;
    state.current = -1;
    this.update();
    return true;
  }

  /** Lays the strip out for a new view size, keeping the current page at the top. */
  resized(): void {
    const p = this.scene.state.current;
    this.layout();
    this.scene.stage.scrollTop = this.tops[p] ?? 0;
  }

  destroy(): void {
    if (this.frame) this.scene.win.cancelAnimationFrame(this.frame);
    this.scene.stage.removeEventListener('scroll', this.onScroll);
  }

  private aspect(): number {
    const { pages } = this.scene;
    for (const index of pages.pageIndices) {
      const size = pages.slot(index).size;
      if (size) return size.height / size.width;
    }
    return 1.5;
  }

  private layout(): void {
    const { pages, stage, sheet } = this.scene;
    const view = this.scene.viewSize();
    const width = webtoonWidth(view.width);
    const aspect = this.aspect();
    this.tops = [];
    let y = 0;
    sheet.style.width = `${width}px`;
    for (const index of pages.pageIndices) {
      const slot = pages.slot(index);
      const height = slot.size ? (width * slot.size.height) / slot.size.width : width * aspect;
      this.tops.push(y);
      if (slot.el) pages.place(slot, 0, y, width, height);
      y += height;
    }
    sheet.style.height = `${Math.max(y, view.height)}px`;
    stage.style.overflowY = 'auto';
    stage.style.overflowX = 'hidden';
  }

  private update(): void {
    const { pages, stage, core, state } = this.scene;
    const view = this.scene.viewSize();
    const at = webtoonCurrentPage(this.tops, stage.scrollTop, view.height);
    const keep = new Set<number>();
    for (let p = at - STRIP_RELEASE; p <= at + STRIP_RELEASE; p++)
      if (pages.pageIndices[p] !== undefined) keep.add(pages.pageIndices[p]!);
    for (const slot of pages.slots.values()) if (!keep.has(slot.index)) pages.release(slot);
    for (let p = Math.max(0, at - 1); p <= at + STRIP_AHEAD && p < pages.pageIndices.length; p++) {
      const slot = pages.slot(pages.pageIndices[p]!);
      if (!slot.el && !slot.loading) {
        const known = !!slot.size;
        void pages.load(slot).then((ok) => {
          if (!ok || core.destroyed || state.opts.mode !== 'webtoon') return;
          // A page whose height was a guess moves the ones below it.
          if (!known) {
            const anchor = webtoonCurrentPage(this.tops, stage.scrollTop, this.scene.viewSize().height);
            const offset = stage.scrollTop - (this.tops[anchor] ?? 0);
            this.layout();
            stage.scrollTop = (this.tops[anchor] ?? 0) + offset;
          } else this.layout();
        });
      }
    }
    if (at !== state.current || !core.position) {
      state.current = at;
      this.scene.relocate([pages.pageIndices[at]!]);
    }
  }

  private readonly onScroll = () => {
    if (this.scene.state.opts.mode !== 'webtoon' || this.frame) return;
    this.frame = this.scene.win.requestAnimationFrame(() => {
      this.frame = 0;
      if (!this.scene.core.destroyed && this.scene.state.opts.mode === 'webtoon') this.update();
    });
  };
}
