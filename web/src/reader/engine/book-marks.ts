// What both renderers (reflowable pages and fixed-layout pages) keep of a
// book's marks: the reader's annotations and the hits of the last search,
// drawn over every loaded section through one overlay set per section.

import { sectionOfCfi, type EngineBook } from './book';
import type { Annotation } from './book-handle';
import { cfiToRange } from './cfi';
import { SectionOverlays } from './overlays';

const SEARCH_COLOR = '#4a90d9';

export class BookMarks {
  private readonly annotations = new Map<string, Annotation>();
  private readonly overlays = new Map<number, SectionOverlays>();
  private searchHits: string[] = [];

  constructor(
    private readonly book: EngineBook,
    initial: readonly Annotation[] = [],
  ) {
    for (const a of initial) this.annotations.set(a.cfi, a);
  }

  /** The overlays of a loaded section, made on first use. */
  overlaysOf(index: number, doc: Document): SectionOverlays {
    let o = this.overlays.get(index);
    if (!o) {
      o = new SectionOverlays(doc, `mirel-${index}`);
      this.overlays.set(index, o);
    }
    return o;
  }

  /** The mark under a point of a section, if it has overlays. */
  hit(index: number, clientX: number, clientY: number) {
    return this.overlays.get(index)?.hit(clientX, clientY);
  }

  /** Draws the annotations and search hits of a loaded section that are not drawn yet. */
  draw(index: number, doc: Document): void {
    const o = this.overlaysOf(index, doc);
    for (const a of this.annotations.values()) {
      if (sectionOfCfi(this.book, a.cfi) !== index || o.has(a.cfi)) continue;
      const range = cfiToRange(doc, a.cfi);
      if (range)
        o.add({ key: a.cfi, style: a.style ?? 'highlight', color: a.color ?? 'yellow', clickable: true }, range);
    }
    for (const cfi of this.searchHits) {
      const key = `search:${cfi}`;
      if (sectionOfCfi(this.book, cfi) !== index || o.has(key)) continue;
      const range = cfiToRange(doc, cfi);
      if (range) o.add({ key, style: 'outline', color: SEARCH_COLOR, clickable: false }, range);
    }
  }

  /** Forgets the overlays of a section that was unloaded. */
  unloaded(index: number): void {
    this.overlays.delete(index);
  }

  /** Removes a mark by key from every section (the locate mark, say). */
  removeEverywhere(key: string): void {
    for (const o of this.overlays.values()) o.remove(key);
  }

  /** Keeps an annotation; the caller draws the loaded sections again. */
  addAnnotation(annotation: Annotation): void {
    this.annotations.set(annotation.cfi, annotation);
  }

  removeAnnotation(cfi: string): void {
    this.annotations.delete(cfi);
    this.removeEverywhere(cfi);
  }

  /** Keeps search hits; the caller draws the sections they are in. */
  addSearchHits(cfis: readonly string[]): void {
    this.searchHits.push(...cfis);
  }

  clearSearch(): void {
    for (const cfi of this.searchHits) this.removeEverywhere(`search:${cfi}`);
    this.searchHits = [];
  }
}
