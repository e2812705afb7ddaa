// Page geometry of the paginator, from its attributes and the size of the
// view. Pure: the paginator applies the result to a section document.

export interface LayoutAttributes {
  flow: 'paginated' | 'scrolled';
  /** Space between columns as a share of the page width, in percent. */
  gapPercent: number;
  /** Height of the top and bottom bands, px. */
  marginPx: number;
  maxInlineSizePx: number;
  maxBlockSizePx: number;
  maxColumnCount: number;
  animated: boolean;
  allowScripts: boolean;
}

export const DEFAULT_LAYOUT: Readonly<LayoutAttributes> = {
  flow: 'paginated',
  gapPercent: 5,
  marginPx: 44,
  maxInlineSizePx: 720,
  maxBlockSizePx: 1440,
  maxColumnCount: 2,
  animated: false,
  allowScripts: false,
};

/** The attribute texts of a layout; an empty value means the attribute is removed. */
export function layoutToAttributes(layout: Partial<LayoutAttributes>): Record<string, string> {
  const out: Record<string, string> = {};
  if (layout.flow !== undefined) out.flow = layout.flow;
  if (layout.gapPercent !== undefined) out.gap = `${layout.gapPercent}%`;
  if (layout.marginPx !== undefined) out.margin = `${layout.marginPx}px`;
  if (layout.maxInlineSizePx !== undefined) out['max-inline-size'] = `${layout.maxInlineSizePx}px`;
  if (layout.maxBlockSizePx !== undefined) out['max-block-size'] = `${layout.maxBlockSizePx}px`;
  if (layout.maxColumnCount !== undefined) out['max-column-count'] = String(clampColumns(layout.maxColumnCount));
  if (layout.animated !== undefined) out.animated = layout.animated ? 'true' : '';
  if (layout.allowScripts !== undefined) out['allow-scripts'] = layout.allowScripts ? 'true' : 'false';
  return out;
}

const num = (text: string | null, unit: string, fallback: number) => {
  if (text === null) return fallback;
  const m = new RegExp(`^\\s*(-?[0-9.]+)\\s*${unit}?\\s*$`).exec(text);
  const v = m ? Number(m[1]) : NaN;
  return Number.isFinite(v) && v >= 0 ? v : fallback;
};

function columnsFrom(text: string | null): number {
  const v = text === null || text.trim() === '' ? NaN : Number(text);
  return Number.isFinite(v) ? clampColumns(v) : DEFAULT_LAYOUT.maxColumnCount;
}

export function clampColumns(n: number): number {
  const t = Math.trunc(Number.isFinite(n) ? n : 1);
  return Math.min(2, Math.max(1, t));
}

/** Reads a layout back from attributes (`get` answers null for a missing one). */
export function layoutFromAttributes(get: (name: string) => string | null): LayoutAttributes {
  return {
    flow: get('flow') === 'scrolled' ? 'scrolled' : 'paginated',
    gapPercent: num(get('gap'), '%', DEFAULT_LAYOUT.gapPercent),
    marginPx: num(get('margin'), 'px', DEFAULT_LAYOUT.marginPx),
    maxInlineSizePx:
      num(get('max-inline-size'), 'px', DEFAULT_LAYOUT.maxInlineSizePx) || DEFAULT_LAYOUT.maxInlineSizePx,
    maxBlockSizePx: num(get('max-block-size'), 'px', DEFAULT_LAYOUT.maxBlockSizePx) || DEFAULT_LAYOUT.maxBlockSizePx,
    maxColumnCount: columnsFrom(get('max-column-count')),
    animated: get('animated') === 'true',
    allowScripts: get('allow-scripts') === 'true',
  };
}

export interface PageGeometry {
  /** Size of one page along the reading axis (the view's width, or its height for vertical text). */
  pageSize: number;
  /** Columns on one page. */
  columns: number;
  columnWidth: number;
  columnGap: number;
  /** Padding of the document: before the first column (inline) and the top/bottom bands (block). */
  inlinePadding: number;
  blockPadding: number;
  width: number;
  height: number;
  vertical: boolean;
}

/**
 * The geometry of a page in a view of `width` × `height`. The column count is
 * the smaller of the allowed count and ceil(width ÷ max-inline-size), and one
 * in a portrait-shaped view or for vertical text. Columns are centred in
 * equal slots so that a page is exactly `pageSize` wide.
 */
export function pageGeometry(layout: LayoutAttributes, width: number, height: number, vertical: boolean): PageGeometry {
  const w = Math.max(1, Math.floor(width));
  const h = Math.max(1, Math.floor(height));
  const inline = vertical ? h : w;
  const block = vertical ? w : h;
  const allowed = clampColumns(layout.maxColumnCount);
  const columns =
    vertical || w < h ? 1 : Math.max(1, Math.min(allowed, Math.ceil(w / Math.max(1, layout.maxInlineSizePx))));
  const slot = inline / columns;
  const gap = Math.min(slot / 2, (inline * layout.gapPercent) / 100);
  const columnWidth = Math.max(1, Math.min(slot - gap, layout.maxInlineSizePx));
  const margin = Math.min(layout.marginPx, block / 4);
  const extraBlock = Math.max(0, block - 2 * margin - layout.maxBlockSizePx) / 2;
  return {
    pageSize: inline,
    columns,
    columnWidth,
    columnGap: slot - columnWidth,
    inlinePadding: (slot - columnWidth) / 2,
    blockPadding: margin + extraBlock,
    width: w,
    height: h,
    vertical,
  };
}
