// Where the look-up panel goes: centred on the looked-up text and 10 px below
// it when it fits with 16 px to spare (or when going above would leave the
// window), else above; without a rectangle, centred 16 px from the top.

export interface Rect {
  x: number;
  y: number;
  width: number;
  height: number;
}

export interface PanelPlacement {
  left: number;
  top: number;
  width: number;
  maxHeight: number;
}

export function lookupPanelPlacement(
  anchor: Rect | null | undefined,
  panelHeight: number,
  view: { width: number; height: number },
): PanelPlacement {
  const width = Math.min(360, view.width - 32);
  const maxHeight = view.height * 0.6;
  const height = Math.min(panelHeight, maxHeight);
  if (!anchor) return { left: (view.width - width) / 2, top: 16, width, maxHeight };
  const centred = anchor.x + anchor.width / 2 - width / 2;
  const left = Math.min(Math.max(centred, 16), Math.max(16, view.width - 16 - width));
  const below = anchor.y + anchor.height + 10;
  const above = anchor.y - 10 - height;
  const fitsBelow = below + height + 16 <= view.height;
  const top = fitsBelow || above < 0 ? below : above;
  return { left, top, width, maxHeight };
}

/** Links open outside only for http and https; anything else is shown as text. */
export function isWebUrl(url: string | undefined): url is string {
  if (!url) return false;
  try {
    const parsed = new URL(url);
    return parsed.protocol === 'http:' || parsed.protocol === 'https:';
  } catch {
    return false;
  }
}
