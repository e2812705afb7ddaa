// The nine-cell tap-zone grid the reader applies to taps, kept in the local
// settings storage. Cells run row by row from the top left.

import { localSettings, type LocalSettings } from '../platform/local-settings';

export const TAP_ACTIONS = [
  'none',
  'next',
  'prev',
  'chapterNext',
  'chapterPrev',
  'toggleHud',
  'bookmark',
  'tts',
] as const;

export type TapAction = (typeof TAP_ACTIONS)[number];

export interface TapZoneGrid {
  enabled: boolean;
  /** Nine actions, row by row from the top left. */
  cells: TapAction[];
}

export const TAP_ZONES_KEY = 'mirel:reader:tap-zones';

const ROW: readonly TapAction[] = ['prev', 'toggleHud', 'next'];
export const DEFAULT_TAP_CELLS: readonly TapAction[] = [...ROW, ...ROW, ...ROW];

export const DEFAULT_TAP_ZONES: Readonly<TapZoneGrid> = { enabled: false, cells: [...DEFAULT_TAP_CELLS] };

const isTapAction = (v: unknown): v is TapAction => (TAP_ACTIONS as readonly unknown[]).includes(v);

/** A stored grid as far as it is readable; everything else takes the default. */
export function readTapZones(text: string | null): TapZoneGrid {
  let parsed: unknown;
  try {
    parsed = text === null ? null : JSON.parse(text);
  } catch {
    parsed = null;
  }
  if (parsed === null || typeof parsed !== 'object' || Array.isArray(parsed)) {
    return { enabled: false, cells: [...DEFAULT_TAP_CELLS] };
  }
  const stored = parsed as { enabled?: unknown; cells?: unknown };
  const cells = Array.isArray(stored.cells) ? stored.cells : [];
  return {
    enabled: stored.enabled === true,
    cells: DEFAULT_TAP_CELLS.map((fallback, i) => (isTapAction(cells[i]) ? cells[i] : fallback)),
  };
}

export function loadTapZones(storage: LocalSettings = localSettings()): TapZoneGrid {
  return readTapZones(storage.getItem(TAP_ZONES_KEY));
}

export function saveTapZones(grid: TapZoneGrid, storage: LocalSettings = localSettings()): void {
  try {
    storage.setItem(TAP_ZONES_KEY, JSON.stringify({ enabled: grid.enabled, cells: grid.cells }));
  } catch {
    // A lost write only means the previous grid applies next time.
  }
}

function band(f: number): number {
  if (!Number.isFinite(f) || f <= 0) return 0;
  if (f >= 1) return 2;
  return Math.min(2, Math.floor(3 * f));
}

/** The cell of a tap at fractions (`x`, `y`) of the page's width and height. */
export function cellFor(x: number, y: number): number {
  return 3 * band(y) + band(x);
}

/** The cell's action; "none" when the grid has none there. */
export function resolveTapAction(grid: TapZoneGrid, cell: number): TapAction {
  const action = grid.cells[cell];
  return isTapAction(action) ? action : 'none';
}
