// The arithmetic of fixed-layout pages, apart from the DOM: which pages
// share a spread, where each page of a spread goes, how far a spread is
// scaled for a fit mode, and which page of a webtoon strip is current.

export type SpreadMode = 'none' | 'auto' | 'landscape' | 'both';
export type FitMode = 'fit-page' | 'fit-width';
export type PageSide = 'left' | 'right' | 'center';

/** A page as the spread pairing sees it: its section index and the side the book asks for. */
export interface PairingPage {
  index: number;
  side?: PageSide;
}

/** The rendition's spread value as a mode; unknown values count as "auto". */
export function spreadModeOf(value: string | undefined | null): SpreadMode {
  return value === 'none' || value === 'landscape' || value === 'both' ? value : 'auto';
}

/** Whether two pages are shown side by side in a view of `width` × `height`. */
export function showsTwoPages(mode: SpreadMode, width: number, height: number): boolean {
  if (mode === 'none') return false;
  if (mode === 'both') return true;
  return width > height;
}

/** The side a page asks for from its spine properties ("page-spread-left", "rendition:page-spread-center"…). */
export function sideFromProperties(properties: readonly string[] | undefined): PageSide | undefined {
  for (const p of properties ?? []) {
    const name = p.replace(/^rendition:/, '');
    if (name === 'page-spread-left') return 'left';
    if (name === 'page-spread-right') return 'right';
    if (name === 'page-spread-center' || name === 'spread-none') return 'center';
  }
  return undefined;
}

/**
 * Groups pages (in reading order) into spreads. With two pages per view the
 * first page of a pair sits on the leading side (left in a left-to-right
 * book, right in a right-to-left one); a page that asks for the trailing side
 * or the centre stands alone, and so does a page whose follower asks for the
 * leading side.
 */
export function pairSpreads(pages: readonly PairingPage[], twoUp: boolean, dir: 'ltr' | 'rtl'): number[][] {
  if (!twoUp) return pages.map((p) => [p.index]);
  const leading: PageSide = dir === 'rtl' ? 'right' : 'left';
  const trailing: PageSide = dir === 'rtl' ? 'left' : 'right';
  const out: number[][] = [];
  for (let i = 0; i < pages.length; i++) {
    const p = pages[i]!;
    const q = pages[i + 1];
    if (p.side === trailing || p.side === 'center' || !q || q.side === leading || q.side === 'center') {
      out.push([p.index]);
      continue;
    }
    out.push([p.index, q.index]);
    i += 1;
  }
  return out;
}

export interface PageBox {
  /** Section index. */
  index: number;
  x: number;
  y: number;
  width: number;
  height: number;
  /** Factor from the page's natural size to its box. */
  scale: number;
}

export interface SpreadLayout {
  boxes: PageBox[];
  /** Size of the laid-out spread; larger than the view when it scrolls. */
  width: number;
  height: number;
}

/** The scale that fits content of `w` × `h` into the view. */
export function fitScale(w: number, h: number, viewW: number, viewH: number, fit: FitMode): number {
  if (w <= 0 || h <= 0 || viewW <= 0 || viewH <= 0) return 1;
  return fit === 'fit-width' ? viewW / w : Math.min(viewW / w, viewH / h);
}

/**
 * Places the pages of one spread (reading order) in a view. Pages are
 * brought to a common height, put side by side in page-progression order,
 * scaled together by the fit mode (and `zoom`, a factor over it) and centred
 * wherever the spread is smaller than the view. A lone page in a two-page
 * view keeps its half when it asks for a side.
 */
export function layoutSpread(
  pages: readonly { index: number; width: number; height: number; side?: PageSide }[],
  view: { width: number; height: number },
  options: { fit: FitMode; dir: 'ltr' | 'rtl'; twoUp: boolean; zoom?: number },
): SpreadLayout {
  if (pages.length === 0) return { boxes: [], width: view.width, height: view.height };
  const common = Math.max(...pages.map((p) => p.height || 1));
  const natural = pages.map((p) => ({ ...p, w: ((p.width || 1) * common) / (p.height || 1) }));
  const ordered = options.dir === 'rtl' ? [...natural].reverse() : natural;
  let contentW = ordered.reduce((a, p) => a + p.w, 0);
  let leadOffset = 0;
  const lone = pages.length === 1 && options.twoUp ? pages[0]!.side : undefined;
  if (lone === 'left' || lone === 'right') {
    // Reserve the empty half so that the page stays on its side.
    if (lone === 'right') leadOffset = contentW;
    contentW *= 2;
  }
  const scale = fitScale(contentW, common, view.width, view.height, options.fit) * (options.zoom ?? 1);
  const width = contentW * scale;
  const height = common * scale;
  const x0 = Math.max(0, (view.width - width) / 2);
  const y0 = Math.max(0, (view.height - height) / 2);
  const boxes: PageBox[] = [];
  let x = x0 + leadOffset * scale;
  for (const p of ordered) {
    const boxW = p.w * scale;
    boxes.push({ index: p.index, x, y: y0, width: boxW, height: height, scale: boxW / (p.width || 1) });
    x += boxW;
  }
  return { boxes, width: Math.max(width, view.width), height: Math.max(height, view.height) };
}

/** Width of the webtoon strip in a view `viewWidth` wide. */
export const WEBTOON_MAX_WIDTH = 900;
export function webtoonWidth(viewWidth: number): number {
  return Math.max(1, Math.min(WEBTOON_MAX_WIDTH, viewWidth));
}

/** The current page of a webtoon strip: the last page whose top is at or above the middle of the view. */
export function webtoonCurrentPage(tops: readonly number[], scrollTop: number, viewHeight: number): number {
  const middle = scrollTop + viewHeight / 2;
  let lo = 0;
  let hi = tops.length;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (tops[mid]! <= middle) lo = mid + 1;
    else hi = mid;
  }
  return Math.max(0, lo - 1);
}

/** The spread that holds section `index`, or -1. */
export function spreadOf(spreads: readonly number[][], index: number): number {
  return spreads.findIndex((s) => s.includes(index));
}

/** Scale to render a PDF page at: its on-screen scale times the pixel ratio, in steps of 0.25, at most `max`. */
export function pdfRenderScale(cssScale: number, pixelRatio: number, max = 8): number {
  const wanted = Math.max(0.25, cssScale * (pixelRatio > 0 ? pixelRatio : 1));
  return Math.min(max, Math.ceil(wanted * 4) / 4);
}

/** Magnification over the fit size: 1 is the fit itself, each step is ×1.25, 4 the most. */
export const ZOOM_STEP = 1.25;
export const ZOOM_MAX = 4;
/** The magnifications the zoom steps land on: powers of the step from 1, then the maximum. */
export const ZOOM_LEVELS: readonly number[] = (() => {
  const levels: number[] = [];
  for (let z = 1; z < ZOOM_MAX - 1e-9; z *= ZOOM_STEP) levels.push(z);
  levels.push(ZOOM_MAX);
  return levels;
})();

/** A magnification held to the range the steps cover; anything not a positive number is the fit. */
export function clampZoom(zoom: number): number {
  return Number.isFinite(zoom) && zoom > 1 ? Math.min(ZOOM_MAX, zoom) : 1;
}

/**
 * The next magnification in `direction` (+1 larger, −1 smaller). A value
 * between levels moves to the neighbouring level, so stepping never drifts
 * off them; the ends stay where they are.
 */
export function zoomStep(zoom: number, direction: 1 | -1): number {
  const z = clampZoom(zoom);
  const eps = 1e-6;
  if (direction > 0) return ZOOM_LEVELS.find((l) => l > z + eps) ?? ZOOM_MAX;
  for (let i = ZOOM_LEVELS.length - 1; i >= 0; i--) if (ZOOM_LEVELS[i]! < z - eps) return ZOOM_LEVELS[i]!;
  return 1;
}

/**
 * Where to scroll after the content grew or shrank from `before` to `after`
 * (its length along one axis) so that the point at the middle of a view
 * `view` long stays there; held within the scrollable range.
 */
export function scrollKeepingCentre(scroll: number, view: number, before: number, after: number): number {
  if (before <= 0 || after <= view) return 0;
  const centre = (scroll + view / 2) / before;
  return Math.min(after - view, Math.max(0, centre * after - view / 2));
}
