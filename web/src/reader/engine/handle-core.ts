// What every renderer's book handle is made of besides its pages: the events,
// the layers over the loaded sections, the marks (annotations and search
// hits), the table of contents by section, the position, the debounced
// selection, and the handle's members that do not depend on how pages are
// shown. The paginator (book-view.ts) and the fixed-layout renderer
// (fixed-layout.ts) each hold one and add what their pages need.

import { resolveBookHref, type EngineBook, type TocItem } from './book';
import type { BookEvents, BookHandle, OpenBookOptions, Position } from './book-handle';
import { BookMarks } from './book-marks';
import { Emitter } from './events';
import { LAYER_NAMES, LayerBridge, type LayerName, type SectionContext } from './layers';
import { sectionFractions } from './locations';
import { searchBook, type SearchGroup } from './search';
import { applySectionLanguage } from './section-hook';
import type { MatchOptions } from './text-walk';

/** Elements whose clicks belong to the book's own controls, never a tap. */
const FORM_CONTROLS = 'input, textarea, select, button, label, [contenteditable=""], [contenteditable="true"]';
/** How long a selection stays still before it is reported. */
const SELECTION_SETTLE_MS = 150;

export interface TocEntry {
  label: string;
  href: string;
  index: number;
  fragment: string;
}

/** Whether a click lands on a form control, which has it for itself. */
export function onFormControl(target: Element | null): boolean {
  return Boolean(target?.closest(FORM_CONTROLS));
}

function flattenToc(book: EngineBook, items: TocItem[], out: TocEntry[] = []): TocEntry[] {
  for (const item of items) {
    const hit = item.href ? resolveBookHref(book, item.href) : null;
    if (hit) out.push({ label: item.label, href: item.href, index: hit.index, fragment: hit.fragment });
    if (item.subitems) flattenToc(book, item.subitems, out);
  }
  return out;
}

/** The members of a book handle that are the same for every renderer. */
export type CommonMembers = Pick<
  BookHandle,
  | 'book'
  | 'metadata'
  | 'toc'
  | 'bridges'
  | 'sectionCount'
  | 'sectionFractions'
  | 'position'
  | 'removeAnnotation'
  | 'clearSearch'
  | 'on'
>;

export class HandleCore {
  readonly events = new Emitter<BookEvents>();
  readonly marks: BookMarks;
  readonly bridges: Record<LayerName, LayerBridge>;
  destroyed = false;
  private current: Position | null = null;
  private readonly contexts = new Map<number, SectionContext>();
  private readonly toc: TocEntry[];
  private selectionTimer: ReturnType<typeof setTimeout> | null = null;

  constructor(
    readonly book: EngineBook,
    private readonly options: OpenBookOptions,
  ) {
    this.toc = flattenToc(book, book.toc);
    this.marks = new BookMarks(book, options.annotations);
    this.bridges = Object.fromEntries(
      LAYER_NAMES.map((name) => [name, new LayerBridge(() => [...this.contexts.values()])]),
    ) as Record<LayerName, LayerBridge>;
  }

  members(): CommonMembers {
    const { book, bridges, marks, events } = this;
    return {
      book,
      metadata: book.metadata,
      toc: book.toc,
      bridges,
      sectionCount: () => book.sections.length,
      sectionFractions: () => sectionFractions(book.sections),
      position: () => this.current,
      removeAnnotation(cfi) {
        marks.removeAnnotation(cfi);
      },
      clearSearch() {
        marks.clearSearch();
      },
      on: (event, listener) => events.on(event, listener),
    };
  }

  /** Gives a loaded section document its language and direction, then runs the reader's hook on it. */
  async prepareSection(doc: Document, index: number): Promise<void> {
    await applySectionLanguage(doc, {
      ...(this.book.language ? { bookLanguage: this.book.language } : {}),
      bookDir: this.book.dir,
      ...(this.options.detectScript ? { detect: this.options.detectScript } : {}),
    });
    await this.options.onSectionLoad?.(doc, index);
  }

  /** The layers start watching a section that is ready. */
  attachSection(doc: Document, index: number): void {
    const ctx: SectionContext = { doc, index, cfiBase: this.book.sections[index]!.cfi };
    this.contexts.set(index, ctx);
    for (const bridge of Object.values(this.bridges)) bridge.observe(ctx);
  }

  /** The layers draw over a section that has been laid out. */
  paintSection(index: number): void {
    const ctx = this.contexts.get(index);
    if (ctx) for (const bridge of Object.values(this.bridges)) bridge.paint(ctx);
  }

  /** A section leaves: its layers and marks go with it. */
  detachSection(index: number): void {
    const ctx = this.contexts.get(index);
    if (ctx) for (const bridge of Object.values(this.bridges)) bridge.teardownSection(ctx);
    this.contexts.delete(index);
    this.marks.unloaded(index);
  }

  /**
   * The table-of-contents entry a page of section `index` belongs to: the
   * last one at or before it, and, with the page's `start`, not one whose
   * fragment lies further on in the same section.
   */
  tocAt(index: number, start: Range | null = null): TocEntry | null {
    let found: TocEntry | null = null;
    for (const entry of this.toc) {
      if (entry.index > index) continue;
      if (entry.index === index && entry.fragment && start) {
        const el = start.startContainer.ownerDocument?.getElementById(entry.fragment);
        if (el) {
          const r = el.ownerDocument.createRange();
          r.setStartBefore(el);
          if (r.compareBoundaryPoints(Range.START_TO_START, start) > 0) continue;
        }
      }
      if (!found || entry.index >= found.index) found = entry;
    }
    return found;
  }

  relocated(position: Position): void {
    this.current = position;
    this.events.emit('relocate', position);
  }

  get position(): Position | null {
    return this.current;
  }

  /**
   * Whether a click in a section is not a tap: it lands on a form control,
   * ends a selection, or hits a mark (reported as an annotation click).
   */
  clickClaimed(target: Element | null, doc: Document, index: number, event: MouseEvent): boolean {
    if (onFormControl(target)) return true;
    const selection = doc.getSelection();
    if (selection && !selection.isCollapsed) return true;
    const mark = this.marks.hit(index, event.clientX, event.clientY);
    if (mark) {
      this.events.emit('annotation-click', { cfi: mark.key });
      return true;
    }
    return false;
  }

  /** Runs `report` once the selection has stayed still for a moment, unless the book closes first. */
  whenSelectionSettles(report: () => void): void {
    if (this.selectionTimer) clearTimeout(this.selectionTimer);
    this.selectionTimer = setTimeout(() => {
      if (!this.destroyed) report();
    }, SELECTION_SETTLE_MS);
  }

  /** Searches the sections `source` gives, marking the hits and redrawing each section that has them. */
  async *search(
    query: string,
    options: MatchOptions & { signal?: AbortSignal },
    source: (index: number) => Promise<Document | null>,
    redraw: (index: number) => void,
  ): AsyncGenerator<SearchGroup> {
    for await (const group of searchBook(this.book, source, query, this.options.matchText, options)) {
      this.marks.addSearchHits(group.hits.map((h) => h.cfi));
      redraw(group.index);
      yield group;
    }
  }

  /** Opens at the position the reader left, when there is one and it resolves. */
  async openSaved(handle: BookHandle): Promise<boolean> {
    return this.options.lastLocation ? handle.goTo(this.options.lastLocation) : false;
  }

  /** The first step of closing: nothing is reported any more and the layers let go. False when already closed. */
  beginDestroy(): boolean {
    if (this.destroyed) return false;
    this.destroyed = true;
    if (this.selectionTimer) clearTimeout(this.selectionTimer);
    for (const bridge of Object.values(this.bridges)) bridge.detach();
    return true;
  }

  /** The last step of closing: the renderer's element leaves the page and the listeners are dropped. */
  finishDestroy(host: HTMLElement): void {
    host.remove();
    this.events.clear();
  }
}
