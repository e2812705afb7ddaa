// The pages of a fixed-layout book: one slot per page, loaded when it comes
// near the view (by the loader of the book's page kind, fixed-page-loaders.ts),
// placed in a box of the sheet, and released when it goes far, so that
// paging through a long book keeps memory flat.

import type { EngineBook } from './book';
import type { PdfPageSource } from './book-handle';
import {
  loadDocPage,
  loadImagePage,
  loadPdfPage,
  renderPdfPage,
  type DocPages,
  type PageEnv,
  type Slot,
} from './fixed-page-loaders';
import { sideFromProperties } from './fixed-pages';

export type PageKind = 'doc' | 'image' | 'pdf';

/** The book's page kind: comics are images, PDFs pages of the core (or its documents), the rest documents. */
function pageKind(book: EngineBook, pdf: PdfPageSource | undefined): PageKind {
  if (book.format === 'CBZ') return 'image';
  if (book.format === 'PDF' && pdf) return 'pdf';
  return 'doc';
}

/** What a slot holds while its page is not loaded: at first, and again once released. */
function unloadedPage(): Pick<Slot, 'el' | 'frame' | 'img' | 'doc' | 'objectUrl' | 'renderedScale' | 'wantedScale'> {
  return { el: null, frame: null, img: null, doc: null, objectUrl: null, renderedScale: 0, wantedScale: 0 };
}

export class PageStore implements DocPages {
  readonly kind: PageKind;
  /** The sections shown as pages, in reading order: the linear ones, or all when none is. */
  readonly pageIndices: number[];
  readonly slots: Map<number, Slot>;
  /** The viewport of the first page that declares one: pages without their own take it. */
  bookViewport: { width: number; height: number } | null = null;

  constructor(readonly env: PageEnv) {
    const { book } = env;
    this.kind = pageKind(book, env.options.pdf);
    const linear = book.sections.map((s, i) => ({ s, i })).filter(({ s }) => s.linear);
    this.pageIndices = (linear.length ? linear : book.sections.map((s, i) => ({ s, i }))).map(({ i }) => i);
    this.slots = new Map<number, Slot>(
      this.pageIndices.map((index) => [
        index,
        {
          index,
          side: sideFromProperties(book.sections[index]!.properties),
          size: null,
          sizeGuessed: false,
          ...unloadedPage(),
          rendering: false,
          loading: null,
          epoch: 0,
        },
      ]),
    );
  }

  /** The slot of a page's section index; only for indices known to be pages. */
  slot(index: number): Slot {
    return this.slots.get(index)!;
  }

  /** The slot whose page element holds `el`. */
  slotAt(el: Element | null): Slot | null {
    const page = el?.closest('[data-mirel-page]');
    const index = page ? Number(page.getAttribute('data-mirel-page')) : NaN;
    return this.slots.get(index) ?? null;
  }

  /** A section index's place among the pages, or -1. */
  pagePos(index: number): number {
    return this.pageIndices.indexOf(index);
  }

  /** Loads a page (once: a load under way is shared); false when it cannot be shown or was released meanwhile. */
  load(slot: Slot): Promise<boolean> {
    if (slot.el && !slot.loading) return Promise.resolve(true);
    if (slot.loading) return slot.loading;
    const epoch = slot.epoch;
    const run =
      this.kind === 'image'
        ? loadImagePage(this.env, slot, epoch)
        : this.kind === 'pdf'
          ? loadPdfPage(this.env, slot, epoch)
          : loadDocPage(this, slot, epoch);
    slot.loading = run
      .catch((error) => {
        // A page that cannot be loaded is skipped with a warning.
        console.warn(`Page ${slot.index + 1} could not be loaded`, error);
        this.env.core.events.emit('error', { index: slot.index, error });
        return false;
      })
      .then((ok) => {
        if (slot.epoch !== epoch) return false;
        slot.loading = null;
        if (!ok) this.release(slot);
        return ok;
      });
    return slot.loading;
  }

  /** Lets a page go (its element, frame or pictures, layers and marks); a load under way turns stale. */
  release(slot: Slot): void {
    if (!slot.el && !slot.loading) return;
    slot.epoch += 1;
    slot.loading = null;
    this.env.core.detachSection(slot.index);
    if (slot.img) slot.img.removeAttribute('src');
    if (slot.objectUrl) URL.revokeObjectURL(slot.objectUrl);
    slot.el?.remove();
    Object.assign(slot, unloadedPage());
  }

  /** Shows a loaded page in a box of the sheet (or lays it out hidden, ready to show). */
  place(slot: Slot, x: number, y: number, width: number, height: number, shown = true): void {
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
    if (this.kind === 'pdf') {
      const layer = el.querySelector<HTMLElement>('.mirel-pdf-text');
      if (layer) layer.style.fontSize = `${scale}px`;
      void renderPdfPage(this.env, slot, scale);
    }
  }
}
