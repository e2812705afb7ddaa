import { describe, expect, it } from 'vitest';

import { DEFAULT_TAP_ZONES } from './tap-zones';
import { arrowKeysTurnPages, parsePercent, startFrom, tapCommand, type TapContext } from './turning';

const base: TapContext = {
  grid: { ...DEFAULT_TAP_ZONES, cells: [...DEFAULT_TAP_ZONES.cells] },
  tapToTurn: true,
  swapSides: false,
  scrolled: false,
  fixedLayout: false,
};

describe('tapCommand', () => {
  it.each([
    [0.1, 'left'],
    [0.374, 'left'],
    [0.5, 'toggleHud'],
    [0.63, 'right'],
    [0.99, 'right'],
  ])('a tap at x = %s is %s', (x, expected) => {
    expect(tapCommand(x, 0.5, base)).toBe(expected);
  });

  it('swaps the sides when asked', () => {
    expect(tapCommand(0.1, 0.5, { ...base, swapSides: true })).toBe('right');
    expect(tapCommand(0.9, 0.5, { ...base, swapSides: true })).toBe('left');
  });

  it('only toggles the bars in scrolled flow', () => {
    expect(tapCommand(0.1, 0.5, { ...base, scrolled: true })).toBe('none');
    expect(tapCommand(0.5, 0.5, { ...base, scrolled: true })).toBe('toggleHud');
  });

  it('does nothing without "Tap to turn page"', () => {
    expect(tapCommand(0.1, 0.5, { ...base, tapToTurn: false })).toBe('none');
  });

  it('runs the grid cell when the grid is on, even without "Tap to turn page"', () => {
    const cells = [...base.grid.cells];
    cells[0] = 'bookmark';
    cells[3] = 'chapterPrev';
    const grid = { enabled: true, cells };
    expect(tapCommand(0.1, 0.1, { ...base, grid, tapToTurn: false })).toBe('bookmark');
    // In scrolled flow the row is taken as the middle one.
    expect(tapCommand(0.1, 0.1, { ...base, grid, scrolled: true })).toBe('chapterPrev');
  });
});

describe('parsePercent', () => {
  it.each([
    ['45', 45],
    ['45%', 45],
    [' 12.5 % ', 12.5],
    ['150', 100],
    ['-3', 0],
    ['abc', null],
    ['', null],
    ['4 5', null],
  ])('%j gives %s', (text, expected) => {
    expect(parsePercent(text)).toBe(expected);
  });
});

describe('startFrom', () => {
  it.each([
    ['frac=1.5', 'epubcfi(/6/4)', { cfi: null, fraction: 1 }],
    ['frac=0.25&loc=epubcfi(/6/8)', 'epubcfi(/6/4)', { cfi: null, fraction: 0.25 }],
    ['loc=epubcfi(/6/8)', 'epubcfi(/6/4)', { cfi: 'epubcfi(/6/8)', fraction: null }],
    ['cfi=epubcfi(/6/8)', null, { cfi: 'epubcfi(/6/8)', fraction: null }],
    ['', 'epubcfi(/6/4)', { cfi: 'epubcfi(/6/4)', fraction: null }],
    ['frac=abc', null, { cfi: null, fraction: null }],
  ])('%s with a stored %s', (query, stored, expected) => {
    expect(startFrom(new URLSearchParams(query), stored)).toEqual(expected);
  });
});

describe('arrowKeysTurnPages', () => {
  it('is off in text fields, dialogs and sliders', () => {
    document.body.innerHTML =
      '<input id="i"/><div role="dialog"><button id="d">x</button></div><input type="range" role="slider" id="s"/><div id="p"></div>';
    expect(arrowKeysTurnPages(document.getElementById('i'), false)).toBe(false);
    expect(arrowKeysTurnPages(document.getElementById('d'), false)).toBe(false);
    expect(arrowKeysTurnPages(document.getElementById('s'), false)).toBe(false);
    expect(arrowKeysTurnPages(document.getElementById('p'), false)).toBe(true);
    expect(arrowKeysTurnPages(document.getElementById('p'), true)).toBe(false);
  });
});
