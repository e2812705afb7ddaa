// What a tap or a key does in the reader: the pure rules, apart from the screen.

import { cellFor, resolveTapAction, type TapAction, type TapZoneGrid } from './tap-zones';

export type PageCommand = TapAction | 'left' | 'right';

export interface TapContext {
  grid: TapZoneGrid;
  /** "Tap to turn page". */
  tapToTurn: boolean;
  /** "Swap tap sides". */
  swapSides: boolean;
  scrolled: boolean;
  fixedLayout: boolean;
}

/** The command of a tap at fractions (`x`, `y`) of the page. */
export function tapCommand(x: number, y: number, ctx: TapContext): PageCommand {
  const scrolledText = ctx.scrolled && !ctx.fixedLayout;
  if (ctx.grid.enabled) return resolveTapAction(ctx.grid, cellFor(x, scrolledText ? 0.5 : y));
  if (!ctx.tapToTurn) return 'none';
  const zone = x < 0.375 ? 'left' : x > 0.625 ? 'right' : 'center';
  if (zone === 'center') return 'toggleHud';
  if (scrolledText) return 'none';
  if (ctx.swapSides) return zone === 'left' ? 'right' : 'left';
  return zone;
}

const TEXT_ENTRY =
  'input, textarea, select, [contenteditable=""], [contenteditable="true"], [role="dialog"], [role="slider"]';

/** Whether arrow keys may turn pages: not while typing, in a dialog or on a slider. */
export function arrowKeysTurnPages(target: EventTarget | null, dialogOpen: boolean): boolean {
  if (dialogOpen) return false;
  const el = target as Element | null;
  if (!el || typeof el.closest !== 'function') return true;
  if ((el as HTMLElement).isContentEditable) return false;
  return !el.closest(TEXT_ENTRY);
}

/** A percentage typed into "Go to position" ("45", "45%", " 12.5 % "), clamped to 0–100; null when unreadable. */
export function parsePercent(text: string): number | null {
  const m = /^\s*(-?\d+(?:[.,]\d+)?)\s*%?\s*$/.exec(text);
  if (!m) return null;
  const v = Number(m[1]!.replace(',', '.'));
  if (!Number.isFinite(v)) return null;
  return Math.min(100, Math.max(0, v));
}

/** The start parameters of the reader address: `frac` wins over any CFI. */
export function startFrom(
  params: URLSearchParams,
  storedLocation: string | null | undefined,
): {
  cfi: string | null;
  fraction: number | null;
} {
  const rawFrac = params.get('frac');
  if (rawFrac !== null && rawFrac.trim() !== '' && Number.isFinite(Number(rawFrac))) {
    return { cfi: null, fraction: Math.min(1, Math.max(0, Number(rawFrac))) };
  }
  const loc = params.get('loc') ?? params.get('cfi');
  return { cfi: loc || storedLocation || null, fraction: null };
}
