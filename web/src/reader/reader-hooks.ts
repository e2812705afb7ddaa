// The reader pane's stateful pieces, each with its own lifetime: saving the
// position, the in-book search, and the magnification of fixed-layout pages.

import { useCallback, useEffect, useRef, useState, type RefObject } from 'react';

import type { BookHandle, FixedLayoutOptions, Position } from './engine/book-handle';
import { zoomStep } from './engine/fixed-pages';
import { saveReadingPosition } from './reader-api';
import type { SearchResultGroup } from './SearchPanel';

const SAVE_DELAY_MS = 800;

/**
 * Saves the reading position: debounced after each move, flushed when the
 * page is hidden and when the pane goes away.
 */
export function usePositionSaving(hash: string): (position: Position) => void {
  const pending = useRef<Position | null>(null);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const flush = useCallback(() => {
    if (timer.current) clearTimeout(timer.current);
    timer.current = null;
    const pos = pending.current;
    pending.current = null;
    if (pos) {
      saveReadingPosition(hash, pos.cfi, [pos.location.current, pos.location.total]).catch((err: unknown) => {
        console.warn('Could not save the reading position', err);
      });
    }
  }, [hash]);
  useEffect(() => {
    window.addEventListener('pagehide', flush);
    return () => {
      window.removeEventListener('pagehide', flush);
      flush();
    };
  }, [flush]);
  return useCallback(
    (position: Position) => {
      pending.current = position;
      if (timer.current) clearTimeout(timer.current);
      timer.current = setTimeout(flush, SAVE_DELAY_MS);
    },
    [flush],
  );
}

/**
 * The in-book search: one run at a time (a new one, a clear or leaving the
 * pane cancels the last), its groups streamed into `results` as they come.
 */
export function useBookSearch(handleRef: RefObject<BookHandle | null>, labelOf: (index: number) => string) {
  const [query, setQuery] = useState('');
  const [searching, setSearching] = useState(false);
  const [results, setResults] = useState<SearchResultGroup[] | null>(null);
  const run = useRef<AbortController | null>(null);
  useEffect(() => () => run.current?.abort(), []);

  const search = async (text: string): Promise<void> => {
    run.current?.abort();
    const handle = handleRef.current;
    if (!handle || !text.trim()) return;
    const mine = new AbortController();
    run.current = mine;
    setSearching(true);
    setResults([]);
    const groups: SearchResultGroup[] = [];
    try {
      for await (const group of handle.search(text, { signal: mine.signal })) {
        if (mine.signal.aborted) return;
        groups.push({ label: labelOf(group.index), hits: group.hits });
        setResults([...groups]);
      }
    } finally {
      if (run.current === mine) setSearching(false);
    }
  };

  const clear = () => {
    run.current?.abort();
    handleRef.current?.clearSearch();
    setQuery('');
    setResults(null);
    setSearching(false);
  };

  return { query, setQuery, searching, results, search, clear };
}

/**
 * Magnification of fixed-layout pages over their fit; page turns keep it, a
 * new fit or mode resets it. While `zoomable`, Ctrl+= / Ctrl+- / Ctrl+0
 * (Command on Apple systems) zoom.
 */
export function useFixedZoom(handleRef: RefObject<BookHandle | null>, zoomable: boolean) {
  const [zoom, setZoom] = useState(1);
  const zoomRef = useRef(1);
  const applyZoom = useCallback(
    (next: number) => {
      zoomRef.current = next;
      setZoom(next);
      handleRef.current?.setMangaLayout({ zoomFactor: next });
    },
    [handleRef],
  );
  /** New fixed-layout options; with `refit` (a new fit or mode) the magnification goes back to the fit. */
  const setLayout = useCallback(
    (layout: Partial<FixedLayoutOptions>, refit: boolean) => {
      if (refit) {
        zoomRef.current = 1;
        setZoom(1);
      }
      handleRef.current?.setMangaLayout({ ...layout, ...(refit ? { zoomFactor: 1 } : {}) });
    },
    [handleRef],
  );

  useEffect(() => {
    if (!zoomable) return;
    const onKey = (e: KeyboardEvent) => {
      if (e.defaultPrevented || !(e.ctrlKey || e.metaKey) || e.altKey) return;
      let next: number;
      if (e.key === '=' || e.key === '+') next = zoomStep(zoomRef.current, 1);
      else if (e.key === '-' || e.key === '_') next = zoomStep(zoomRef.current, -1);
      else if (e.key === '0') next = 1;
      else return;
      // Also keeps the web view from zooming the whole window.
      e.preventDefault();
      if (next !== zoomRef.current) applyZoom(next);
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [zoomable, applyZoom]);

  return { zoom, applyZoom, setLayout };
}
