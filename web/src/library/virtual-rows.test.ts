import { describe, expect, it } from 'vitest';

import { gridColumns, rowOfBook, rowOffsets, rowsToDraw, shelfPieces, shelfRows, visibleRows } from './virtual-rows';

describe('gridColumns', () => {
  it.each([
    [320, 0, 3],
    [639, 0, 3],
    [640, 0, 4],
    [899, 0, 4],
    [900, 0, 5],
    [1200, 0, 6],
    [1499, 0, 6],
    [1500, 0, 7],
    [2400, 0, 7],
    // A chosen count holds on a desktop-sized window only.
    [1024, 8, 8],
    [1280, 3, 3],
    [1023, 8, 5],
    [500, 8, 3],
  ])('window %i wide, chosen %i: %i columns', (width, chosen, columns) => {
    expect(gridColumns(width, chosen, 1024)).toBe(columns);
  });
});

describe('shelfRows', () => {
  it('cuts a group into rows of the column count, the last one short', () => {
    expect(shelfRows([7], 3, false)).toEqual([
      { kind: 'books', group: 0, start: 0, end: 3 },
      { kind: 'books', group: 0, start: 3, end: 6 },
      { kind: 'books', group: 0, start: 6, end: 7 },
    ]);
  });

  it('leads each group with its heading and skips empty groups', () => {
    expect(shelfRows([2, 0, 1], 4, true)).toEqual([
      { kind: 'header', group: 0 },
      { kind: 'books', group: 0, start: 0, end: 2 },
      { kind: 'header', group: 2 },
      { kind: 'books', group: 2, start: 0, end: 1 },
    ]);
  });

  it('gives a list one book per row', () => {
    const rows = shelfRows([10_000], 1, false);
    expect(rows).toHaveLength(10_000);
    expect(rows[9_999]).toEqual({ kind: 'books', group: 0, start: 9_999, end: 10_000 });
  });

  it('has no rows for an empty shelf', () => {
    expect(shelfRows([], 5, true)).toEqual([]);
    expect(shelfRows([0, 0], 5, true)).toEqual([]);
  });

  it('starts a new row at each group even when the previous row is short', () => {
    const rows = shelfRows([4, 4], 3, false);
    expect(rows.map((r) => (r.kind === 'books' ? [r.group, r.start, r.end] : null))).toEqual([
      [0, 0, 3],
      [0, 3, 4],
      [1, 0, 3],
      [1, 3, 4],
    ]);
  });
});

describe('rowOffsets', () => {
  it('adds the height of each row by its kind', () => {
    const rows = shelfRows([3, 1], 2, true);
    expect(rowOffsets(rows, { header: 40, books: 300 })).toEqual([0, 40, 340, 640, 680, 980]);
  });

  it('is a single zero for no rows', () => {
    expect(rowOffsets([], { header: 40, books: 300 })).toEqual([0]);
  });
});

describe('visibleRows', () => {
  // Ten rows of 100 pixels.
  const offsets = rowOffsets(shelfRows([10], 1, false), { header: 0, books: 100 });

  it.each([
    // top, height, overscan → start, end
    [0, 250, 0, 0, 3],
    [150, 100, 0, 1, 3],
    [100, 100, 0, 1, 2],
    [150, 100, 100, 0, 4],
    [950, 500, 200, 7, 10],
    // The shelf begins 300 pixels below the top of the window.
    [-300, 500, 0, 0, 2],
    [-300, 200, 0, 0, 0],
    [-300, 200, 150, 0, 1],
    // Scrolled past the end.
    [1200, 500, 0, 10, 10],
    [1200, 500, 250, 9, 10],
  ])('top %i, height %i, overscan %i: rows %i to %i', (top, height, overscan, start, end) => {
    expect(visibleRows(offsets, top, height, overscan)).toEqual({ start, end });
  });

  it('keeps a window over ten thousand rows to a screenful', () => {
    const many = rowOffsets(shelfRows([10_000], 6, false), { header: 0, books: 350 });
    const { start, end } = visibleRows(many, 350 * 800 + 10, 900, 600);
    expect(start).toBe(798);
    expect(end).toBe(805);
    const last = visibleRows(many, many.at(-1)! - 900, 900, 600);
    expect(last.end).toBe(Math.ceil(10_000 / 6));
    expect(last.end - last.start).toBeLessThan(10);
  });

  it('is empty for an empty shelf', () => {
    expect(visibleRows([0], 0, 900, 600)).toEqual({ start: 0, end: 0 });
  });

  it('handles headers of another height', () => {
    const mixed = rowOffsets(shelfRows([2, 2], 1, true), { header: 30, books: 100 });
    // header 0–30, book 30–130, book 130–230, header 230–260, book 260–360, book 360–460
    expect(visibleRows(mixed, 235, 20, 0)).toEqual({ start: 3, end: 4 });
    expect(visibleRows(mixed, 229, 2, 0)).toEqual({ start: 2, end: 4 });
  });
});

describe('rowsToDraw and shelfPieces', () => {
  const offsets = rowOffsets(shelfRows([10], 1, false), { header: 0, books: 100 });

  it('draws the range with spacers standing in for the rows around it', () => {
    const drawn = rowsToDraw({ start: 3, end: 5 }, null, 10);
    expect(drawn).toEqual([3, 4]);
    expect(shelfPieces(drawn, offsets)).toEqual([
      { kind: 'gap', height: 300, at: 0 },
      { kind: 'row', row: 3 },
      { kind: 'row', row: 4 },
      { kind: 'gap', height: 500, at: 500 },
    ]);
  });

  it('keeps the pinned rows in order, with a spacer between them and the range', () => {
    const drawn = rowsToDraw({ start: 6, end: 8 }, { start: 0, end: 3 }, 10);
    expect(drawn).toEqual([0, 1, 2, 6, 7]);
    expect(shelfPieces(drawn, offsets)).toEqual([
      { kind: 'row', row: 0 },
      { kind: 'row', row: 1 },
      { kind: 'row', row: 2 },
      { kind: 'gap', height: 300, at: 300 },
      { kind: 'row', row: 6 },
      { kind: 'row', row: 7 },
      { kind: 'gap', height: 200, at: 800 },
    ]);
  });

  it('clips pinned rows to the shelf and does not draw a row twice', () => {
    expect(rowsToDraw({ start: 8, end: 10 }, { start: 7, end: 12 }, 10)).toEqual([7, 8, 9]);
    expect(rowsToDraw({ start: 0, end: 2 }, { start: -2, end: 1 }, 10)).toEqual([0, 1]);
  });

  it('is one spacer of the full height when nothing is drawn', () => {
    expect(shelfPieces([], offsets)).toEqual([{ kind: 'gap', height: 1000, at: 0 }]);
    expect(shelfPieces([], [0])).toEqual([]);
  });
});

describe('rowOfBook', () => {
  it('finds the row of a book in its group', () => {
    const rows = shelfRows([5, 4], 2, true);
    // header, [0,1], [2,3], [4], header, [0,1], [2,3]
    expect(rowOfBook(rows, 0, 4)).toBe(3);
    expect(rowOfBook(rows, 1, 0)).toBe(5);
    expect(rowOfBook(rows, 1, 3)).toBe(6);
    expect(rowOfBook(rows, 1, 4)).toBeNull();
  });
});
