import { describe, expect, it } from 'vitest';

import {
  clampBallPosition,
  defaultBallPosition,
  isDrag,
  panelOpensUpward,
  popupPosition,
  popupWidth,
} from './placement';

describe('ball placement', () => {
  const view = { width: 1000, height: 800 };

  it('starts 16 px from the right and 80 px above the bottom, and stays 16 px inside', () => {
    expect(defaultBallPosition(view)).toEqual({ x: 936, y: 672 });
    expect(clampBallPosition({ x: -50, y: 5000 }, view)).toEqual({ x: 16, y: 736 });
    expect(clampBallPosition({ x: 5000, y: 700 }, { ...view, safeBottom: 40 })).toEqual({ x: 936, y: 696 });
  });

  it('counts moves of more than 4 px as drags', () => {
    expect(isDrag({ x: 0, y: 0 }, { x: 4, y: 0 })).toBe(false);
    expect(isDrag({ x: 0, y: 0 }, { x: 3, y: 3 })).toBe(true);
  });

  it('opens the panel upwards in the lower half and flips the popup above a low anchor', () => {
    expect(panelOpensUpward({ x: 0, y: 700 }, view)).toBe(true);
    expect(panelOpensUpward({ x: 0, y: 100 }, view)).toBe(false);
    expect(popupWidth({ width: 300, height: 800 })).toBe(268);
    const low = popupPosition({ left: 500, top: 760, bottom: 780, width: 40 }, { width: 380, height: 200 }, view);
    expect(low.y).toBe(760 - 8 - 200);
    const high = popupPosition({ left: 0, top: 100, bottom: 120, width: 40 }, { width: 380, height: 200 }, view);
    expect(high).toEqual({ x: 16, y: 128 });
  });
});
