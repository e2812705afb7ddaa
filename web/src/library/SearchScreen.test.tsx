import { act, fireEvent, screen, waitFor, within } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';

import { resetSettingsCachesForTests } from '../settings/settings-store';
import type { BookHits, SearchStatus } from './api';
import { callsOf, newFakeLibrary, renderWithLibrary } from './test-support';

afterEach(() => {
  vi.useRealTimers();
  delete window.__MIREL_IPC__;
  resetSettingsCachesForTests();
});

const indexedStatus = (): SearchStatus => ({
  indexing: { state: 'done', done: 2, total: 2, error: null },
  indexed: 2,
  total: 3,
  missing: 1,
  books: [
    { bookHash: 'b2', status: 'indexed', chunkCount: 4, title: 'Walden' },
    { bookHash: 'abcdef0123', status: 'indexed', chunkCount: 4, title: '' },
  ],
});

function hits(n: number): BookHits {
  return {
    bookHash: 'b2',
    title: 'Walden',
    hitCount: n,
    hits: Array.from({ length: Math.min(n, 500) }, (_, i) => ({
      key: `b2:0:0:${i}`,
      cfi: i === 1 ? null : `epubcfi(/6/4!/4/2/1:${i})`,
      sectionIndex: 0,
      chapterTitle: i === 0 ? 'Economy' : null,
      page: i + 1,
      // As the core answers: only the first four carry their excerpt.
      ...(i < 4 ? { excerpt: i === 1 ? null : { before: '…in the ', match: 'woods', after: ' because…' } } : {}),
    })),
  };
}

describe('library search', () => {
  it('shows the index status with build and clear, and scope chips sorted by title', async () => {
    const lib = newFakeLibrary();
    lib.status = indexedStatus();
    renderWithLibrary(lib, '/search');
    expect(await screen.findByText('2 / 3 books indexed')).toBeTruthy();
    expect(screen.getByRole('searchbox', { name: 'Search the text of every book…' })).toBe(document.activeElement);
    const scope = screen.getByRole('group', { name: 'Books to search' });
    expect(
      within(scope)
        .getAllByRole('button')
        .map((b) => b.textContent),
    ).toEqual(['All books', 'abcdef01', 'Walden']);
    fireEvent.click(screen.getByRole('button', { name: 'Build index' }));
    await waitFor(() => expect(callsOf(lib, 'library.buildSearchIndex')).toHaveLength(1));
    fireEvent.click(screen.getByRole('button', { name: 'Clear' }));
    await waitFor(() => expect(callsOf(lib, 'library.clearSearchIndex')).toHaveLength(1));
  });

  it('polls while indexing and offers cancel', async () => {
    const lib = newFakeLibrary();
    lib.status = { ...indexedStatus(), indexing: { state: 'running', done: 1, total: 4, error: null } };
    renderWithLibrary(lib, '/search');
    expect(await screen.findByText('Indexing… 1 / 4')).toBeTruthy();
    expect(screen.queryByRole('button', { name: 'Build index' })).toBeNull();
    expect(screen.getByRole('button', { name: 'Cancel' })).toBeTruthy();
    lib.status = indexedStatus();
    expect(await screen.findByText('2 / 3 books indexed', {}, { timeout: 3000 })).toBeTruthy();
  });

  it('searches after typing stops and links hits to the reader at their location', async () => {
    const lib = newFakeLibrary();
    lib.status = indexedStatus();
    lib.results = [hits(6)];
    renderWithLibrary(lib, '/search');
    await screen.findByText('2 / 3 books indexed');
    vi.useFakeTimers();
    fireEvent.change(screen.getByRole('searchbox'), { target: { value: '"in the woods"' } });
    fireEvent.change(screen.getByRole('searchbox'), { target: { value: '"in the woods" pond' } });
    await act(async () => {
      vi.advanceTimersByTime(500);
    });
    vi.useRealTimers();
    await waitFor(() => expect(callsOf(lib, 'library.search')).toHaveLength(1));
    expect(callsOf(lib, 'library.search')[0]!.args).toEqual({
      query: '"in the woods" pond',
      scope: [],
      sort: 'relevance',
      excerpts: 4,
    });
    const result = await screen.findByRole('heading', { level: 3, name: /Walden/ });
    expect(result.textContent).toContain('6 hits');
    const links = screen.getAllByRole('link').filter((a) => a.getAttribute('href')?.startsWith('/reader'));
    expect(links).toHaveLength(4);
    expect(links[0]!.getAttribute('href')).toBe(`/reader?book=b2&loc=${encodeURIComponent('epubcfi(/6/4!/4/2/1:0)')}`);
    expect(links[0]!.querySelector('mark')?.textContent).toBe('woods');
    expect(links[1]!.getAttribute('href')).toBe('/reader?book=b2');
    expect(links[1]!.textContent).toBe('Open at page 2');
    expect(callsOf(lib, 'library.searchExcerpts')).toHaveLength(0);
    fireEvent.click(screen.getByRole('button', { name: 'Show 2 more' }));
    expect(screen.getAllByRole('link').filter((a) => a.getAttribute('href')?.startsWith('/reader'))).toHaveLength(6);
    expect(screen.getByRole('button', { name: 'Show less' })).toBeTruthy();
    // The hits shown now get their excerpts, made for the query that found them.
    await waitFor(() => expect(callsOf(lib, 'library.searchExcerpts')).toHaveLength(1));
    expect(callsOf(lib, 'library.searchExcerpts')[0]!.args).toEqual({
      query: '"in the woods" pond',
      keys: ['b2:0:0:4', 'b2:0:0:5'],
    });
    await waitFor(() => {
      const shown = screen.getAllByRole('link').filter((a) => a.getAttribute('href')?.startsWith('/reader'));
      expect(shown[4]!.querySelector('mark')?.textContent).toBe('pond 4');
      expect(shown[5]!.textContent).toBe('Open at page 6');
    });
  });

  it('says how many matches were kept when a book has too many', async () => {
    const lib = newFakeLibrary();
    lib.status = indexedStatus();
    lib.results = [hits(700)];
    renderWithLibrary(lib, '/search');
    fireEvent.change(await screen.findByRole('searchbox'), { target: { value: 'woods' } });
    expect(await screen.findByText('700 matches — showing the first 500', {}, { timeout: 3000 })).toBeTruthy();
  });

  it('says "No matches." and reports a failed search', async () => {
    const lib = newFakeLibrary();
    lib.status = indexedStatus();
    renderWithLibrary(lib, '/search');
    fireEvent.change(await screen.findByRole('searchbox'), { target: { value: 'zebra' } });
    expect(await screen.findByText('No matches.', {}, { timeout: 3000 })).toBeTruthy();
    lib.fail.add('library.search');
    fireEvent.change(screen.getByRole('searchbox'), { target: { value: 'zebras' } });
    expect(await screen.findByText('The search index could not be read.', {}, { timeout: 3000 })).toBeTruthy();
  });
});
