// The shelf as a column of rows of fixed heights, and which of them a window
// of the page needs. Only those rows are drawn; the rest are stood in for by
// empty space of the same height, so a shelf of ten thousand books costs the
// page what a screenful costs. Plain functions: the component measures, these
// only count.

/** A group heading, or one row of books: `start` … `end` (exclusive) of its group. */
export type ShelfRow = { kind: 'header'; group: number } | { kind: 'books'; group: number; start: number; end: number };

/** Heights in pixels of the two kinds of row; every row of a kind has the same height. */
export interface RowHeights {
  header: number;
  books: number;
}

/** Rows `start` … `end` (exclusive). */
export interface RowRange {
  start: number;
  end: number;
}

/** Window widths at which the automatic grid gains a column: 3 columns below the first. */
export const GRID_STEPS: readonly number[] = [640, 900, 1200, 1500];
export const GRID_MIN_COLUMNS = 3;

/**
 * The grid's columns: the chosen count on a desktop-sized window, else one
 * more column at each of GRID_STEPS. A chosen count of 0 means automatic.
 */
export function gridColumns(windowWidth: number, chosen: number, desktopWidth: number): number {
  if (chosen > 0 && windowWidth >= desktopWidth) return Math.round(chosen);
  return GRID_MIN_COLUMNS + GRID_STEPS.filter((step) => windowWidth >= step).length;
}

/**
 * Rows for groups of the given sizes, `columns` books to a row (1 for a list).
 * Empty groups have no rows; a heading row leads each group when `headers`.
 */
export function shelfRows(groupSizes: readonly number[], columns: number, headers: boolean): ShelfRow[] {
  const perRow = Math.max(1, Math.floor(columns));
  const rows: ShelfRow[] = [];
  groupSizes.forEach((size, group) => {
    if (size <= 0) return;
    if (headers) rows.push({ kind: 'header', group });
    for (let start = 0; start < size; start += perRow) {
      rows.push({ kind: 'books', group, start, end: Math.min(size, start + perRow) });
    }
  });
  return rows;
}

/** Top edge of every row and, last, the height of them all: `rows.length + 1` numbers. */
export function rowOffsets(rows: readonly ShelfRow[], heights: RowHeights): number[] {
  const offsets = new Array<number>(rows.length + 1);
  let y = 0;
  rows.forEach((row, i) => {
    offsets[i] = y;
    y += row.kind === 'header' ? heights.header : heights.books;
  });
  offsets[rows.length] = y;
  return offsets;
}

/** The first row whose bottom edge lies below `y` (rows.length when none does). */
function rowBelow(offsets: readonly number[], y: number): number {
  let lo = 0;
  let hi = offsets.length - 1;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (offsets[mid + 1]! > y) hi = mid;
    else lo = mid + 1;
  }
  return lo;
}

/**
 * Rows that meet the window `top` … `top + height` (in the shelf's own
 * coordinates: a negative top means the shelf starts below the window's top),
 * widened by `overscan` pixels on each side. Empty when the window misses the shelf.
 */
export function visibleRows(offsets: readonly number[], top: number, height: number, overscan: number): RowRange {
  const count = offsets.length - 1;
  const total = offsets[count] ?? 0;
  const from = top - overscan;
  const to = top + Math.max(0, height) + overscan;
  if (count <= 0 || to <= 0 || from >= total) {
    const at = from >= total ? count : 0;
    return { start: at, end: at };
  }
  const start = rowBelow(offsets, Math.max(0, from));
  let end = start;
  while (end < count && offsets[end]! < to) end += 1;
  return { start, end };
}

/**
 * The rows to draw, in order: the range, and the `pinned` rows (those around
 * the one holding keyboard focus) wherever they are, so that focus never drops
 * out of the page and Tab still reaches the books on either side.
 */
export function rowsToDraw(range: RowRange, pinned: RowRange | null, rowCount: number): number[] {
  const keep = new Set<number>();
  const add = (r: RowRange) => {
    for (let i = Math.max(0, r.start); i < Math.min(r.end, rowCount); i += 1) keep.add(i);
  };
  add(range);
  if (pinned) add(pinned);
  return [...keep].sort((a, b) => a - b);
}

/** The row holding book `index` of group `group`, or null. */
export function rowOfBook(rows: readonly ShelfRow[], group: number, index: number): number | null {
  const found = rows.findIndex((r) => r.kind === 'books' && r.group === group && index >= r.start && index < r.end);
  return found < 0 ? null : found;
}

/**
 * Drawn rows with the gaps between them as spacer heights: what the shelf
 * renders from top to bottom.
 */
export type ShelfPiece = { kind: 'row'; row: number } | { kind: 'gap'; height: number; at: number };

export function shelfPieces(drawn: readonly number[], offsets: readonly number[]): ShelfPiece[] {
  const pieces: ShelfPiece[] = [];
  let y = 0;
  for (const row of drawn) {
    const top = offsets[row]!;
    if (top > y) pieces.push({ kind: 'gap', height: top - y, at: y });
    pieces.push({ kind: 'row', row });
    y = offsets[row + 1]!;
  }
  const total = offsets[offsets.length - 1] ?? 0;
  if (total > y) pieces.push({ kind: 'gap', height: total - y, at: y });
  return pieces;
}
