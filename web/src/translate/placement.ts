// Where the translation ball and its panel go. Pure functions of the window's
// size so they can be checked without a layout engine.

export const BALL_SIZE = 48;
export const BALL_MARGIN = 16;
export const DRAG_THRESHOLD = 4;

export interface Point {
  x: number;
  y: number;
}

export interface Viewport {
  width: number;
  height: number;
  /** Bottom safe-area inset in pixels. */
  safeBottom?: number;
}

/** 16 px from the right edge, 80 px above the bottom. */
export function defaultBallPosition(view: Viewport): Point {
  return { x: view.width - BALL_MARGIN - BALL_SIZE, y: view.height - 80 - BALL_SIZE };
}

/** Keeps the ball 16 px inside the window and above the bottom safe area. */
export function clampBallPosition(position: Point, view: Viewport): Point {
  const maxX = Math.max(BALL_MARGIN, view.width - BALL_MARGIN - BALL_SIZE);
  const maxY = Math.max(BALL_MARGIN, view.height - BALL_MARGIN - BALL_SIZE - (view.safeBottom ?? 0));
  return {
    x: Math.min(Math.max(position.x, BALL_MARGIN), maxX),
    y: Math.min(Math.max(position.y, BALL_MARGIN), maxY),
  };
}

/** A move of more than 4 px is a drag; anything less is a click. */
export function isDrag(from: Point, to: Point): boolean {
  return Math.hypot(to.x - from.x, to.y - from.y) > DRAG_THRESHOLD;
}

export function panelWidth(view: Viewport): number {
  return Math.min(300, view.width - 32);
}

export function popupWidth(view: Viewport): number {
  return Math.min(380, view.width - 32);
}

/** The panel opens upwards when the ball sits in the lower half. */
export function panelOpensUpward(ball: Point, view: Viewport): boolean {
  return ball.y + BALL_SIZE / 2 > view.height / 2;
}

export interface AnchorRect {
  left: number;
  top: number;
  bottom: number;
  width: number;
}

/**
 * Below the anchor, flipped above it when the popup would not fit under it,
 * kept 16 px inside the window horizontally.
 */
export function popupPosition(anchor: AnchorRect, size: { width: number; height: number }, view: Viewport): Point {
  const gap = 8;
  const below = anchor.bottom + gap;
  const fitsBelow = below + size.height <= view.height - BALL_MARGIN;
  const y = fitsBelow ? below : Math.max(BALL_MARGIN, anchor.top - gap - size.height);
  const centred = anchor.left + anchor.width / 2 - size.width / 2;
  const x = Math.min(Math.max(centred, BALL_MARGIN), Math.max(BALL_MARGIN, view.width - BALL_MARGIN - size.width));
  return { x, y };
}
