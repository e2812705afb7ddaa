// Test support for the library screens: a fake core that keeps books,
// collections, ratings and a search index in memory and records every call.

import { fakeSettingsHost } from '../settings/test-host';
import { renderRoute } from '../test-render';
import type { BookDetail, BookHits, LibraryViewOptions, Shelf, ShelfItem, SearchStatus } from './api';

export interface FakeLibrary {
  shelf: Shelf | null;
  detail: BookDetail | null;
  status: SearchStatus;
  results: BookHits[];
  /** What library.matchOnline answers: a result, or the code of its failure. */
  match: { matched: boolean } | { code: string };
  fail: Set<string>;
  calls: { command: string; args: Record<string, unknown> }[];
  settings: ReturnType<typeof fakeSettingsHost>;
}

export function item(hash: string, title: string, extra: Partial<ShelfItem> = {}): ShelfItem {
  return {
    book: { hash, title, author: `Author of ${title}`, format: 'EPUB' },
    percent: null,
    status: 'unread',
    type: 'book',
    gradient: { from: '#1f3a5f', to: '#0e3566' },
    ...extra,
  };
}

export function shelfOf(items: ShelfItem[], extra: Partial<Shelf> = {}): Shelf {
  return {
    settings: {
      sortKey: 'updated',
      sortOrder: 'desc',
      groupBy: 'none',
      viewMode: 'grid',
      columns: 0,
      coverFit: 'crop',
    },
    total: items.length,
    count: items.length,
    types: [...new Set(items.map((i) => i.type))],
    hasSeries: false,
    companions: [],
    continueReading: items.filter((i) => i.status === 'reading'),
    groups: [{ key: 'all', label: '', books: items }],
    ...extra,
  };
}

/** What the fake core's library.viewOptions answers. */
export const VIEW_OPTIONS: LibraryViewOptions = {
  defaults: { sortKey: 'updated', sortOrder: 'desc', groupBy: 'none', viewMode: 'grid', columns: 0, coverFit: 'crop' },
  sortKeys: ['updated', 'created', 'published', 'title', 'author', 'series', 'progress', 'finished', 'format'],
  groupModes: ['none', 'author', 'series', 'format', 'status', 'language'],
  columnsMin: 3,
  columnsMax: 8,
};

export function newFakeLibrary(): FakeLibrary {
  return {
    shelf: shelfOf([]),
    detail: null,
    status: {
      indexing: { state: 'idle', done: 0, total: 0, error: null },
      indexed: 0,
      total: 0,
      missing: 0,
      books: [],
    },
    results: [],
    match: { matched: false },
    fail: new Set(),
    calls: [],
    settings: fakeSettingsHost(),
  };
}

export function renderWithLibrary(lib: FakeLibrary, path: string) {
  return renderRoute(path, async (command, args) => {
    lib.calls.push({ command, args });
    if (lib.fail.has(command)) return { ok: false, code: 'database_error', message: 'disk full' };
    const settings = lib.settings.answer(command, args);
    if (settings !== undefined) return settings;
    switch (command) {
      case 'library.view':
        return { ok: true, value: structuredClone(lib.shelf) };
      case 'library.collections':
        return { ok: true, value: [] };
      case 'library.getBookCover':
        return { ok: false, code: 'not_found', message: 'no cover' };
      case 'library.bookDetail':
        return lib.detail
          ? { ok: true, value: structuredClone(lib.detail) }
          : { ok: false, code: 'not_found', message: 'none' };
      case 'library.searchStatus':
        return { ok: true, value: structuredClone(lib.status) };
      case 'library.search':
        return { ok: true, value: { books: structuredClone(lib.results) } };
      case 'library.matchOnline':
        return 'code' in lib.match
          ? { ok: false, code: lib.match.code, message: 'no source' }
          : { ok: true, value: lib.match };
      case 'library.searchExcerpts': {
        // Every other key has an excerpt; the rest have none (null).
        const keys = args.keys as string[];
        return {
          ok: true,
          value: Object.fromEntries(
            keys.map((k) => {
              const n = Number(k.split(':').pop());
              return [k, n % 2 === 0 ? { before: '… ', match: `pond ${n}`, after: ' …' } : null];
            }),
          ),
        };
      }
      case 'library.removeBooks':
        return { ok: true, value: { removed: (args.hashes as string[]).length, failed: 0 } };
      case 'library.viewOptions':
        return { ok: true, value: structuredClone(VIEW_OPTIONS) };
      case 'import.accept':
        return { ok: true, value: '.epub,.pdf' };
      case 'app.info':
        return { ok: true, value: { version: '1.2.3' } };
      default:
        return { ok: true, value: null };
    }
  });
}

export const callsOf = (lib: FakeLibrary, command: string) => lib.calls.filter((c) => c.command === command);
