// The page side of the windowed shelf: which rows the viewport shows (the
// document scrolls, not the shelf), how wide the shelf is, and how tall its
// rows turned out to be once drawn.

import { useCallback, useEffect, useLayoutEffect, useRef, useState, type RefObject } from 'react';

import { visibleRows, type RowHeights, type RowRange } from './virtual-rows';

const sameRange = (a: RowRange, b: RowRange) => a.start === b.start && a.end === b.end;

/**
 * The rows of `offsets` that meet the viewport, widened by `overscan` pixels;
 * follows scrolling and resizing of the window.
 */
export function useViewportRows(shelf: RefObject<HTMLElement | null>, offsets: number[], overscan: number): RowRange {
  const [range, setRange] = useState<RowRange>(() => visibleRows(offsets, 0, window.innerHeight, overscan));
  const latest = useRef(offsets);
  latest.current = offsets;
  const update = useCallback(() => {
    const node = shelf.current;
    if (!node) return;
    const top = -node.getBoundingClientRect().top;
    const next = visibleRows(latest.current, top, window.innerHeight, overscan);
    setRange((prev) => (sameRange(prev, next) ? prev : next));
  }, [shelf, overscan]);
  useLayoutEffect(update, [update, offsets]);
  useEffect(() => {
    window.addEventListener('scroll', update, { passive: true });
    window.addEventListener('resize', update);
    return () => {
      window.removeEventListener('scroll', update);
      window.removeEventListener('resize', update);
    };
  }, [update]);
  return range;
}

/** The element's content width, kept current with a ResizeObserver where there is one. */
export function useElementWidth(node: RefObject<HTMLElement | null>): number {
  const [width, setWidth] = useState(0);
  useLayoutEffect(() => {
    const el = node.current;
    if (!el) return;
    setWidth(el.clientWidth);
    if (typeof ResizeObserver === 'undefined') return;
    const observer = new ResizeObserver(() => setWidth(el.clientWidth));
    observer.observe(el);
    return () => observer.disconnect();
  }, [node]);
  return width;
}

interface Measured {
  key: string;
  header: number | null;
  books: number | null;
}

/**
 * Row heights: estimates until rows are drawn, then the tallest drawn row of
 * each kind. The heights only grow while `key` (layout, columns, width) stays
 * the same, and every row is given the measured height as its minimum, so all
 * rows of a kind keep one height and the offsets stay exact. Rows are marked
 * with `data-row="header"` or `data-row="books"`.
 */
export function useRowHeights(
  shelf: RefObject<HTMLElement | null>,
  key: string,
  estimate: RowHeights,
): { heights: RowHeights; minimum: { header?: number; books?: number } } {
  const [measured, setMeasured] = useState<Measured>({ key, header: null, books: null });
  const current: Measured = measured.key === key ? measured : { key, header: null, books: null };

  // Measured after every render: any render may have drawn rows of a new height.
  // eslint-disable-next-line react-hooks/exhaustive-deps -- it sets the state only when a row grew, so it settles
  useLayoutEffect(() => {
    const node = shelf.current;
    if (!node) return;
    let { header, books } = current;
    // Rows narrower than a pixel are not laid out (a hidden page, a test DOM).
    for (const row of node.querySelectorAll<HTMLElement>('[data-row]')) {
      const height = row.getBoundingClientRect().height;
      if (height < 1) continue;
      if (row.dataset.row === 'header') header = Math.max(header ?? 0, height);
      else books = Math.max(books ?? 0, height);
    }
    const grew = (now: number | null, was: number | null) => now != null && (was == null || now > was + 0.5);
    if (grew(header, current.header) || grew(books, current.books) || measured.key !== key) {
      setMeasured({ key, header, books });
    }
  });

  return {
    heights: { header: current.header ?? estimate.header, books: current.books ?? estimate.books },
    minimum: { header: current.header ?? undefined, books: current.books ?? undefined },
  };
}
