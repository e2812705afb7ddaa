// The book handle: what the reader screen and the later layers drive an open
// book through, whichever renderer shows it (the paginator for reflowable
// books, the fixed-layout renderer for pre-paginated ones, comics and PDFs).

import type { EngineBook, TocItem } from './book';
import type { FitMode, SpreadMode } from './fixed-pages';
import type { LayerBridge, LayerName } from './layers';
import type { LayoutAttributes } from './layout';
import type { Locations } from './locations';
import type { AnnotationStyle } from './overlays';
import type { Paginator } from './paginator';
import type { SearchGroup, TextMatcher } from './search';
import type { ScriptDetector } from './section-hook';
import type { MatchOptions } from './text-walk';

export interface FixedLayoutOptions {
  /** Page progression; a book without its own uses "ltr". */
  dir: 'ltr' | 'rtl';
  spread: SpreadMode;
  zoom: FitMode;
  /** Magnification over the fit size (1 = the fit); a page larger than the view scrolls. Paged mode only. */
  zoomFactor: number;
  /** "paged": page by page; "webtoon": every page in one vertical strip. */
  mode: 'paged' | 'webtoon';
  /** Colour behind the pages. */
  background: string;
}

/** A PDF page's words as the core gives them: fractions of the page, font size in points. */
export interface PdfPageText {
  width: number;
  height: number;
  spans: { text: string; x: number; y: number; w: number; h: number; fontSize?: number; spaceAfter?: boolean }[];
}

export interface PdfPageSource {
  text(page: number): Promise<PdfPageText>;
  /** The page at `scale` × 72 dpi. */
  image(page: number, scale: number): Promise<Blob>;
}

export interface Position {
  /** 0–1, at the end of the visible page. */
  fraction: number;
  /** The start of the visible range. */
  cfi: string;
  tocLabel: string;
  tocHref: string;
  section: { current: number; total: number };
  location: Locations;
}

export interface SelectionInfo {
  cfi: string;
  text: string;
  /** In the container's coordinates. */
  rect: DOMRect;
}

export interface TapInfo {
  /** Fractions of the container's width and height. */
  x: number;
  y: number;
  index: number;
  target: Element | null;
  /** The section document and the tap in its viewport, for word hit-testing. */
  doc: Document;
  clientX: number;
  clientY: number;
  /** A rectangle of the section's viewport in the window's coordinates. */
  toScreen(rect: DOMRect | DOMRectReadOnly): DOMRect;
}

export interface BookEvents extends Record<string, unknown> {
  relocate: Position;
  load: { index: number; doc: Document };
  selection: SelectionInfo | null;
  tap: TapInfo;
  link: { href: string };
  'external-link': { href: string };
  'annotation-click': { cfi: string };
  error: { index: number; error: unknown };
}

export interface Annotation {
  cfi: string;
  style?: AnnotationStyle;
  color?: string;
  text?: string;
  note?: string;
}

export interface EngineConfig extends LayoutAttributes {
  /** Author styles laid over the book (theme, fonts). */
  userCss: string;
}

export interface OpenBookOptions {
  container: HTMLElement;
  config?: Partial<EngineConfig>;
  /** Where to start; without it, the text start. */
  lastLocation?: string | null;
  annotations?: Annotation[];
  onSectionLoad?: (doc: Document, index: number) => void | Promise<void>;
  /** Guesses the language and direction of sections whose markup names none (the core's script detection). */
  detectScript?: ScriptDetector;
  /** Finds a query in a section's text (the core's in-book search); search() needs it. */
  matchText?: TextMatcher;
  /** Fixed-layout books: direction, spreads, fit, webtoon strip and background. */
  manga?: Partial<FixedLayoutOptions>;
  /** PDF pages rendered by the core at the view's scale; without it the served page documents are shown. */
  pdf?: PdfPageSource;
}

/** What the layers see of the renderer that shows the pages. */
export type PageRenderer = Pick<Paginator, 'layout' | 'currentView' | 'loadedViews' | 'rectInHost' | 'pointInView'>;

export type GoToTarget = string | number;

export interface BookHandle {
  readonly book: EngineBook;
  readonly metadata: Record<string, unknown>;
  readonly toc: TocItem[];
  readonly isFixedLayout: boolean;
  readonly dir: 'ltr' | 'rtl';
  readonly paginator: PageRenderer;
  readonly bridges: Record<LayerName, LayerBridge>;
  next(): Promise<boolean>;
  prev(): Promise<boolean>;
  goLeft(): Promise<boolean>;
  goRight(): Promise<boolean>;
  goTo(target: GoToTarget): Promise<boolean>;
  goToFraction(fraction: number): Promise<boolean>;
  locate(cfi: string): Promise<boolean>;
  getCurrentIndex(): number;
  sectionCount(): number;
  sectionFractions(): number[];
  position(): Position | null;
  /** Section indices on screen, in reading order. */
  getVisiblePages(): number[];
  /** Changes the fixed-layout options; a new direction, spread or mode lays the pages out anew at the current page. */
  setMangaLayout(layout: Partial<FixedLayoutOptions>): void;
  setConfig(partial: Partial<EngineConfig>): void;
  addAnnotation(annotation: Annotation): void;
  removeAnnotation(cfi: string): void;
  search(query: string, options?: MatchOptions & { signal?: AbortSignal }): AsyncGenerator<SearchGroup>;
  clearSearch(): void;
  extractText(): Promise<string[]>;
  clearSelection(): void;
  on<K extends keyof BookEvents>(event: K, listener: (detail: BookEvents[K]) => void): () => void;
  destroy(): void;
}
