import { describe, expect, it } from 'vitest';

import { DEFAULT_LAYOUT, layoutFromAttributes, layoutToAttributes, pageGeometry } from './layout';

describe('layout attributes', () => {
  it('writes the attribute texts and reads them back', () => {
    const attrs = layoutToAttributes({ ...DEFAULT_LAYOUT, gapPercent: 7, maxColumnCount: 3.7, animated: true });
    expect(attrs).toMatchObject({
      flow: 'paginated',
      gap: '7%',
      margin: '44px',
      'max-inline-size': '720px',
      'max-block-size': '1440px',
      'max-column-count': '2',
      animated: 'true',
      'allow-scripts': 'false',
    });
    expect(layoutFromAttributes((n) => attrs[n] || null)).toEqual({
      ...DEFAULT_LAYOUT,
      gapPercent: 7,
      maxColumnCount: 2,
      animated: true,
    });
  });

  it('leaves "animated" empty when off, which removes the attribute', () => {
    expect(layoutToAttributes({ animated: false }).animated).toBe('');
  });

  it.each([
    [0, 1],
    [1.9, 1],
    [2, 2],
    [5, 2],
    [-3, 1],
  ])('max-column-count %s is clamped to %s', (given, expected) => {
    expect(layoutFromAttributes((n) => (n === 'max-column-count' ? String(given) : null)).maxColumnCount).toBe(
      expected,
    );
  });

  it('takes defaults for missing or unreadable values', () => {
    expect(layoutFromAttributes((n) => (n === 'gap' ? 'wide' : null))).toEqual(DEFAULT_LAYOUT);
  });
});

describe('pageGeometry', () => {
  it.each([
    // width, height, max columns, expected columns
    [1600, 900, 2, 2],
    [1000, 900, 2, 2],
    [700, 900, 2, 1], // portrait
    [720, 500, 2, 1], // one column fits the largest width
    [1600, 900, 1, 1],
  ])('%sx%s with at most %s columns gives %s', (w, h, max, columns) => {
    const g = pageGeometry({ ...DEFAULT_LAYOUT, maxColumnCount: max }, w, h, false);
    expect(g.columns).toBe(columns);
    // Slots fill the page exactly.
    expect(g.columns * (g.columnWidth + g.columnGap)).toBeCloseTo(w);
    expect(g.inlinePadding * 2).toBeCloseTo(g.columnGap);
  });

  it('caps the column width at max-inline-size', () => {
    const g = pageGeometry({ ...DEFAULT_LAYOUT, maxColumnCount: 1 }, 2000, 900, false);
    expect(g.columnWidth).toBe(720);
    expect(g.pageSize).toBe(2000);
  });

  it('centres a page taller than max-block-size', () => {
    const g = pageGeometry({ ...DEFAULT_LAYOUT, maxBlockSizePx: 400, marginPx: 50 }, 1000, 1000, false);
    expect(g.blockPadding).toBe(50 + (1000 - 100 - 400) / 2);
  });

  it('pages vertical text along the height, one column', () => {
    const g = pageGeometry(DEFAULT_LAYOUT, 1600, 900, true);
    expect(g.columns).toBe(1);
    expect(g.pageSize).toBe(900);
  });
});
