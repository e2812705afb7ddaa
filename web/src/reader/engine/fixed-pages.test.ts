import { describe, expect, it } from 'vitest';

import {
  ZOOM_LEVELS,
  ZOOM_MAX,
  clampZoom,
  fitScale,
  layoutSpread,
  pairSpreads,
  pdfRenderScale,
  scrollKeepingCentre,
  showsTwoPages,
  sideFromProperties,
  spreadModeOf,
  spreadOf,
  webtoonCurrentPage,
  webtoonWidth,
  zoomStep,
  type PairingPage,
} from './fixed-pages';

const pages = (n: number): PairingPage[] => Array.from({ length: n }, (_, index) => ({ index }));

describe('spread pairing', () => {
  it.each([
    ['one page per view', pages(5), false, 'ltr', [[0], [1], [2], [3], [4]]],
    ['pairs from the first page', pages(5), true, 'ltr', [[0, 1], [2, 3], [4]]],
    [
      'pairs the same way right to left',
      pages(4),
      true,
      'rtl',
      [
        [0, 1],
        [2, 3],
      ],
    ],
    [
      'a first page that asks for the right stands alone in a left-to-right book',
      [
        { index: 0, side: 'right' },
        { index: 1, side: 'left' },
        { index: 2, side: 'right' },
      ],
      true,
      'ltr',
      [[0], [1, 2]],
    ],
    [
      'a right-then-left pair in a right-to-left book',
      [
        { index: 0, side: 'right' },
        { index: 1, side: 'left' },
      ],
      true,
      'rtl',
      [[0, 1]],
    ],
    [
      'a centre page is never paired',
      [{ index: 0 }, { index: 1, side: 'center' }, { index: 2 }, { index: 3 }],
      true,
      'ltr',
      [[0], [1], [2, 3]],
    ],
    [
      'a follower that asks for the leading side starts its own spread',
      [{ index: 0 }, { index: 1, side: 'left' }, { index: 2 }],
      true,
      'ltr',
      [[0], [1, 2]],
    ],
    ['no pages', [], true, 'ltr', []],
  ] as const)('%s', (_name, input, twoUp, dir, expected) => {
    expect(pairSpreads(input, twoUp, dir)).toEqual(expected);
  });

  it('keeps section indices, not positions', () => {
    expect(pairSpreads([{ index: 3 }, { index: 5 }, { index: 9 }], true, 'ltr')).toEqual([[3, 5], [9]]);
    expect(spreadOf([[3, 5], [9]], 9)).toBe(1);
    expect(spreadOf([[3, 5], [9]], 4)).toBe(-1);
  });
});

describe('spread modes', () => {
  it.each([
    ['none', 1600, 900, false],
    ['both', 600, 900, true],
    ['auto', 1600, 900, true],
    ['auto', 900, 1600, false],
    ['landscape', 1600, 900, true],
    ['landscape', 800, 800, false],
  ] as const)('%s in %d × %d shows two pages: %s', (mode, w, h, expected) => {
    expect(showsTwoPages(mode, w, h)).toBe(expected);
  });

  it('reads the rendition value, unknown values as auto', () => {
    expect(spreadModeOf('none')).toBe('none');
    expect(spreadModeOf('both')).toBe('both');
    expect(spreadModeOf('portrait')).toBe('auto');
    expect(spreadModeOf(undefined)).toBe('auto');
  });

  it('reads the side a page asks for', () => {
    expect(sideFromProperties(['page-spread-left'])).toBe('left');
    expect(sideFromProperties(['rendition:page-spread-right'])).toBe('right');
    expect(sideFromProperties(['rendition:page-spread-center'])).toBe('center');
    expect(sideFromProperties(['svg'])).toBeUndefined();
    expect(sideFromProperties(undefined)).toBeUndefined();
  });
});

describe('fit', () => {
  it('fits the whole page or the width', () => {
    // A portrait page in a landscape view: the height limits fit-page.
    expect(fitScale(600, 800, 1200, 400, 'fit-page')).toBe(0.5);
    expect(fitScale(600, 800, 1200, 400, 'fit-width')).toBe(2);
    expect(fitScale(0, 800, 1200, 400, 'fit-page')).toBe(1);
  });

  it('centres a single page that fits the view', () => {
    const laid = layoutSpread(
      [{ index: 0, width: 600, height: 800 }],
      { width: 1000, height: 400 },
      { fit: 'fit-page', dir: 'ltr', twoUp: false },
    );
    expect(laid.boxes).toEqual([{ index: 0, x: 350, y: 0, width: 300, height: 400, scale: 0.5 }]);
    expect(laid.height).toBe(400);
  });

  it('makes a page as wide as the view for fit-width, taller than the view', () => {
    const laid = layoutSpread(
      [{ index: 0, width: 600, height: 800 }],
      { width: 1000, height: 400 },
      { fit: 'fit-width', dir: 'ltr', twoUp: false },
    );
    expect(laid.boxes[0]).toMatchObject({ x: 0, y: 0, width: 1000 });
    expect(laid.boxes[0]!.height).toBeCloseTo(1333.33, 1);
    expect(laid.height).toBeCloseTo(1333.33, 1);
  });

  it('puts the first page of a spread on the right in a right-to-left book', () => {
    const spread = [
      { index: 0, width: 600, height: 800 },
      { index: 1, width: 600, height: 800 },
    ];
    const ltr = layoutSpread(spread, { width: 1200, height: 800 }, { fit: 'fit-page', dir: 'ltr', twoUp: true });
    const rtl = layoutSpread(spread, { width: 1200, height: 800 }, { fit: 'fit-page', dir: 'rtl', twoUp: true });
    expect(ltr.boxes.map((b) => [b.index, b.x])).toEqual([
      [0, 0],
      [1, 600],
    ]);
    expect(rtl.boxes.map((b) => [b.index, b.x])).toEqual([
      [1, 0],
      [0, 600],
    ]);
  });

  it('brings pages of different sizes to one height', () => {
    const laid = layoutSpread(
      [
        { index: 0, width: 300, height: 400 },
        { index: 1, width: 600, height: 800 },
      ],
      { width: 1200, height: 800 },
      { fit: 'fit-page', dir: 'ltr', twoUp: true },
    );
    expect(laid.boxes.map((b) => b.height)).toEqual([800, 800]);
    expect(laid.boxes.map((b) => b.width)).toEqual([600, 600]);
    expect(laid.boxes[0]!.scale).toBe(2);
    expect(laid.boxes[1]!.scale).toBe(1);
  });

  it('keeps a lone page on the side it asks for in a two-page view', () => {
    const laid = layoutSpread(
      [{ index: 0, width: 600, height: 800, side: 'right' }],
      { width: 1200, height: 800 },
      { fit: 'fit-page', dir: 'ltr', twoUp: true },
    );
    expect(laid.boxes[0]).toMatchObject({ x: 600, width: 600 });
  });

  it('renders PDF pages at the on-screen scale times the pixel ratio, in steps, capped', () => {
    expect(pdfRenderScale(1, 2)).toBe(2);
    expect(pdfRenderScale(0.9, 1)).toBe(1);
    expect(pdfRenderScale(1.1, 1)).toBe(1.25);
    expect(pdfRenderScale(20, 2)).toBe(8);
    expect(pdfRenderScale(0.01, 1)).toBe(0.25);
  });
});

describe('webtoon strip', () => {
  it('is at most 900 px wide', () => {
    expect(webtoonWidth(1600)).toBe(900);
    expect(webtoonWidth(500)).toBe(500);
  });

  it.each([
    // tops of pages 0..3; the view is 600 high, so its middle is scrollTop + 300
    [0, 0],
    [199, 0],
    [200, 1], // page 1's top (500) is exactly at the middle
    [1100, 2],
    [5000, 3],
  ])('at scrollTop %d the current page is %d', (scrollTop, expected) => {
    expect(webtoonCurrentPage([0, 500, 1000, 1800], scrollTop, 600)).toBe(expected);
  });

  it('answers page 0 for an empty strip', () => {
    expect(webtoonCurrentPage([], 100, 600)).toBe(0);
  });
});

describe('zoom', () => {
  it('steps by 1.25 from the fit size up to 4', () => {
    expect(ZOOM_LEVELS).toEqual([1, 1.25, 1.5625, 1.953125, 2.44140625, 3.0517578125, 3.814697265625, 4]);
    const up: number[] = [];
    for (let z = 1, i = 0; i < 9; i++) up.push((z = zoomStep(z, 1)));
    expect(up.slice(0, 3)).toEqual([1.25, 1.5625, 1.953125]);
    expect(up.slice(-3)).toEqual([ZOOM_MAX, ZOOM_MAX, ZOOM_MAX]);
  });

  it.each([
    [1, -1, 1],
    [1.25, -1, 1],
    [4, -1, 3.814697265625],
    [1.4, 1, 1.5625], // between levels: to the next one up
    [1.4, -1, 1.25], // or the next one down
    [1.2500000001, 1, 1.5625], // float noise counts as the level itself
    [9, 1, ZOOM_MAX],
    [0.5, -1, 1],
    [Number.NaN, 1, 1.25],
  ])('zoomStep(%s, %s) is %s', (from, direction, to) => {
    expect(zoomStep(from, direction as 1 | -1)).toBe(to);
  });

  it('holds a magnification between the fit and the maximum', () => {
    expect([clampZoom(0), clampZoom(-2), clampZoom(Number.POSITIVE_INFINITY), clampZoom(2), clampZoom(7)]).toEqual([
      1,
      1,
      1,
      2,
      ZOOM_MAX,
    ]);
  });

  it('makes a zoomed page larger than the view on both axes', () => {
    const laid = layoutSpread(
      [{ index: 0, width: 600, height: 800 }],
      { width: 1000, height: 400 },
      { fit: 'fit-page', dir: 'ltr', twoUp: false, zoom: 4 },
    );
    expect(laid.boxes[0]).toMatchObject({ x: 0, y: 0, width: 1200, height: 1600, scale: 2 });
    expect([laid.width, laid.height]).toEqual([1200, 1600]);
  });

  it.each([
    // scroll, view, before, after, expected
    [0, 400, 400, 800, 200], // a fitted page doubled: its middle stays in the middle
    [100, 400, 800, 1600, 400],
    [400, 400, 800, 400, 0], // back to the fit: nothing to scroll
    [0, 400, 1000, 4000, 600],
    [600, 400, 1000, 800, 400], // held to the end of the range
    [0, 400, 0, 800, 0],
  ])('scrollKeepingCentre(%s, %s, %s, %s) is %s', (scroll, viewLength, before, after, expected) => {
    expect(scrollKeepingCentre(scroll, viewLength, before, after)).toBeCloseTo(expected, 6);
  });
});
