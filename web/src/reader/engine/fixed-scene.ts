// What the fixed-layout renderer's two modes (pages and spreads in
// fixed-paged.ts, the webtoon strip in fixed-strip.ts) show pages through:
// the elements, the page store, the options and the position on screen.

import type { FixedLayoutOptions } from './book-handle';
import type { PageStore } from './fixed-page-store';
import type { HandleCore } from './handle-core';

export interface FixedState {
  opts: FixedLayoutOptions;
  /** The spread (paged) or page position (webtoon) on screen; -1 while none is. */
  current: number;
  /** Bumped by every new showing, so that one still under way knows it is stale. */
  generation: number;
}

export interface FixedScene {
  win: Window;
  /** The renderer's element, the size of the view. */
  host: HTMLElement;
  /** The scrolling box inside the host. */
  stage: HTMLElement;
  /** The element the pages are placed on, as large as what is laid out. */
  sheet: HTMLElement;
  pages: PageStore;
  core: HandleCore;
  state: FixedState;
  viewSize(): { width: number; height: number };
  /** Reports the pages now on screen. */
  relocate(pages: number[]): void;
}
