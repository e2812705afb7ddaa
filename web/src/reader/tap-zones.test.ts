import { describe, expect, it } from 'vitest';

import { createLocalSettings } from '../platform/local-settings';
import {
  cellFor,
  DEFAULT_TAP_ZONES,
  loadTapZones,
  readTapZones,
  resolveTapAction,
  saveTapZones,
  TAP_ZONES_KEY,
} from './tap-zones';

const defaults = ['prev', 'toggleHud', 'next', 'prev', 'toggleHud', 'next', 'prev', 'toggleHud', 'next'];

describe('cellFor', () => {
  it.each([
    [1.0, 0.5, 5],
    [-0.2, 0, 0],
    [0.5, 0.5, 4],
    [0.999, 0.999, 8],
    [1 / 3, 0, 1],
    [0.33, 2 / 3, 6],
    [Number.NaN, Number.POSITIVE_INFINITY, 0],
    [5, -5, 2],
  ])('x=%s y=%s is cell %s', (x, y, cell) => {
    expect(cellFor(x, y)).toBe(cell);
  });
});

describe('reading a stored grid', () => {
  it.each([
    ['absent', null, { enabled: false, cells: defaults }],
    ['unreadable', '{not json', { enabled: false, cells: defaults }],
    ['not a record', '[1,2]', { enabled: false, cells: defaults }],
    ['enabled only when true', '{"enabled":"yes","cells":[]}', { enabled: false, cells: defaults }],
    [
      'bad cells take the default',
      '{"enabled":true,"cells":["tts","jump",7,null,"none"]}',
      { enabled: true, cells: ['tts', 'toggleHud', 'next', 'prev', 'none', 'next', 'prev', 'toggleHud', 'next'] },
    ],
  ])('%s', (_name, text, grid) => {
    expect(readTapZones(text)).toEqual(grid);
  });

  it('round-trips through the storage', () => {
    const storage = createLocalSettings({}, () => Promise.resolve(null));
    expect(loadTapZones(storage)).toEqual(DEFAULT_TAP_ZONES);
    const grid = { enabled: true, cells: ['bookmark', ...defaults.slice(1)] as typeof DEFAULT_TAP_ZONES.cells };
    saveTapZones(grid, storage);
    expect(JSON.parse(storage.getItem(TAP_ZONES_KEY)!)).toEqual(grid);
    expect(loadTapZones(storage)).toEqual(grid);
  });

  it('resolves a missing cell to "none"', () => {
    expect(resolveTapAction(DEFAULT_TAP_ZONES, 5)).toBe('next');
    expect(resolveTapAction({ enabled: true, cells: [] }, 5)).toBe('none');
  });
});
