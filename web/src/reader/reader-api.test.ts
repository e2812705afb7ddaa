import { afterEach, beforeEach, describe, expect, it } from 'vitest';

import { fakeDesktopChannel } from '../host/test-channel';
import { drawableNotes, loadBookConfig, openStoredBook, saveReadingPosition } from './reader-api';

let configs: Map<string, Record<string, unknown>>;
let books: Map<string, Record<string, unknown>>;
let calls: string[];

beforeEach(() => {
  configs = new Map();
  books = new Map([['h1', { hash: 'h1', title: 'T', readingStatus: 'reading' }]]);
  calls = [];
  window.__MIREL_IPC__ = fakeDesktopChannel((command, args) => {
    calls.push(command);
    switch (command) {
      case 'books.open':
        if (args.hash !== 'h1') return { ok: false, code: 'not_found', message: 'File not found' };
        return {
          ok: true,
          value: {
            format: 'EPUB',
            metadata: { title: 'Book' },
            sections: [{ id: 'a', href: 'a.xhtml', size: 10, linear: 'yes', cfi: '/6/2' }],
            toc: [],
            hash: 'h1',
            baseUrl: '/__mirel/book/h1/',
          },
        };
      case 'library.getConfig':
        return { ok: true, value: configs.get(args.hash as string) ?? null };
      case 'library.updateConfig': {
        // The core merges in one transaction; this stands in for it.
        const hash = args.hash as string;
        const merged = { ...(configs.get(hash) ?? {}), ...(args.patch as Record<string, unknown>), bookHash: hash };
        configs.set(hash, merged);
        return { ok: true, value: merged };
      }
      case 'library.getBook':
        return { ok: true, value: books.get(args.hash as string) ?? null };
      case 'library.putBook': {
        const b = args.book as Record<string, unknown>;
        books.set(b.hash as string, b);
        return { ok: true, value: null };
      }
    }
    return { ok: false, code: 'not_found', message: `Command ${command} not found` };
  });
});

afterEach(() => {
  delete window.__MIREL_IPC__;
});

describe('reader api', () => {
  it('opens a stored book on the book route', async () => {
    const { book, title } = await openStoredBook('h1');
    expect(title).toBe('Book');
    expect(book.sections[0]!.url).toBe('/__mirel/book/h1/a.xhtml');
  });

  it('reports a missing book with its code', async () => {
    await expect(openStoredBook('zz')).rejects.toMatchObject({ code: 'not_found' });
  });

  it('gives a fresh configuration when none is stored', async () => {
    const config = await loadBookConfig('h1');
    expect(config.bookHash).toBe('h1');
    expect(typeof config.updatedAt).toBe('number');
  });

  it('saves a position without losing notes and settings saved before', async () => {
    configs.set('h1', { bookHash: 'h1', booknotes: [{ cfi: 'x' }], vocabEnabled: true, updatedAt: 1 });
    await saveReadingPosition('h1', 'epubcfi(/6/2!/4/2/1:0)', [3, 40], 5000);
    expect(configs.get('h1')).toEqual({
      bookHash: 'h1',
      booknotes: [{ cfi: 'x' }],
      vocabEnabled: true,
      location: 'epubcfi(/6/2!/4/2/1:0)',
      progress: [3, 40],
      updatedAt: 5000,
    });
    expect(books.get('h1')).toEqual({
      hash: 'h1',
      title: 'T',
      readingStatus: 'reading',
      progress: [3, 40],
      updatedAt: 5000,
    });
  });

  it('draws only live highlights, not bookmarks or deleted notes', () => {
    expect(
      drawableNotes({
        bookHash: 'h',
        booknotes: [
          { type: 'highlight', cfi: 'a', color: 'red' },
          { type: 'bookmark', cfi: 'b' },
          { type: 'highlight', cfi: 'c', deletedAt: 5 },
          { type: 'note' },
        ],
      }),
    ).toEqual([{ cfi: 'a', color: 'red' }]);
  });
});
