import { fireEvent, screen, waitFor, within } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';

import { resetSettingsCachesForTests } from '../settings/settings-store';
import type { BookDetail } from './api';
import { forgetCovers } from './BookCover';
import { callsOf, item, newFakeLibrary, renderWithLibrary } from './test-support';

afterEach(() => {
  delete window.__MIREL_IPC__;
  resetSettingsCachesForTests();
  forgetCovers();
});

function detail(extra: Partial<BookDetail> = {}): BookDetail {
  const base = item('h 1', 'Moby Dick', { percent: 40, status: 'reading' });
  return {
    ...base,
    book: {
      ...base.book,
      format: 'EPUB',
      primaryLanguage: 'en',
      groupName: 'Sea Tales',
      seriesIndex: 2,
      tags: ['Whales', 'Sea'],
      createdAt: Date.UTC(2026, 0, 15, 12),
    },
    rating: 3,
    review: 'Long.',
    collections: [{ id: 'c1', name: 'Classics', count: 4, contains: true }],
    fileSize: 1536,
    size: '1.5 KB',
    ...extra,
  };
}

describe('book page', () => {
  it('shows the book with its metadata rows and progress', async () => {
    const lib = newFakeLibrary();
    lib.detail = detail();
    renderWithLibrary(lib, '/book?hash=h%201');
    expect(await screen.findByRole('heading', { level: 2, name: 'Moby Dick' })).toBeTruthy();
    expect(callsOf(lib, 'library.bookDetail')[0]!.args).toEqual({ hash: 'h 1' });
    expect(screen.getByText('40% read')).toBeTruthy();
    const rows = document.querySelector<HTMLElement>('dl.book-meta')!;
    expect(within(rows).getByText('1.5 KB')).toBeTruthy();
    expect(within(rows).getByText('Sea Tales · #2')).toBeTruthy();
    expect(within(rows).getByText('Whales, Sea')).toBeTruthy();
    expect(within(rows).getByText('Jan 15, 2026')).toBeTruthy();
    expect(within(rows).queryByText('Translator')).toBeNull();
    expect(screen.getByRole('link', { name: 'Continue reading' }).getAttribute('href')).toBe('/reader?book=h%201');
    expect(screen.getByRole<HTMLInputElement>('checkbox', { name: /Classics/ }).checked).toBe(true);
  });

  it('sets and clears the rating', async () => {
    const lib = newFakeLibrary();
    lib.detail = detail();
    renderWithLibrary(lib, '/book?hash=h%201');
    fireEvent.click(await screen.findByRole('button', { name: '5 stars' }));
    await waitFor(() => expect(callsOf(lib, 'library.setRating').at(-1)?.args).toEqual({ hash: 'h 1', rating: 5 }));
    fireEvent.click(screen.getByRole('button', { name: '3 stars' }));
    await waitFor(() => expect(callsOf(lib, 'library.setRating').at(-1)?.args).toEqual({ hash: 'h 1', rating: null }));
  });

  it('opens the completion dialog when the book becomes finished', async () => {
    const lib = newFakeLibrary();
    lib.detail = detail();
    renderWithLibrary(lib, '/book?hash=h%201');
    const inner = window.__MIREL_IPC__!;
    window.__MIREL_IPC__ = {
      invoke: async (command, args, bytes) =>
        command === 'library.setReadingStatus'
          ? { book: lib.detail!.book, completed: true }
          : inner.invoke(command, args, bytes),
    };
    fireEvent.click(await screen.findByRole('button', { name: 'Finished' }));
    expect(await screen.findByRole('dialog', { name: 'Finished!' })).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Close' }));
    expect(screen.queryByRole('dialog', { name: 'Finished!' })).toBeNull();
  });

  it('adds a new collection with Enter and ignores a blank name', async () => {
    const lib = newFakeLibrary();
    lib.detail = detail();
    renderWithLibrary(lib, '/book?hash=h%201');
    fireEvent.click(await screen.findByRole('button', { name: 'New collection' }));
    const field = screen.getByRole('textbox', { name: 'Collection name…' });
    fireEvent.change(field, { target: { value: '   ' } });
    fireEvent.keyDown(field, { key: 'Enter' });
    expect(callsOf(lib, 'library.createCollection')).toHaveLength(0);
    fireEvent.change(field, { target: { value: 'To reread' } });
    fireEvent.keyDown(field, { key: 'Enter' });
    await waitFor(() =>
      expect(callsOf(lib, 'library.createCollection')[0]?.args).toEqual({ name: 'To reread', hash: 'h 1' }),
    );
  });

  it('saves the review on leaving the field', async () => {
    const lib = newFakeLibrary();
    lib.detail = detail();
    renderWithLibrary(lib, '/book?hash=h%201');
    const field = await screen.findByRole('textbox', { name: 'Review' });
    fireEvent.change(field, { target: { value: 'A whale of a book.' } });
    fireEvent.blur(field);
    await waitFor(() =>
      expect(callsOf(lib, 'library.setReview')[0]?.args).toEqual({ hash: 'h 1', text: 'A whale of a book.' }),
    );
  });

  it('removes the book after confirmation and goes to the library', async () => {
    const lib = newFakeLibrary();
    lib.detail = detail();
    renderWithLibrary(lib, '/book?hash=h%201');
    fireEvent.click(await screen.findByRole('button', { name: 'Remove from library' }));
    const dialog = screen.getByRole('alertdialog', { name: 'Remove book?' });
    expect(within(dialog).getByText('Remove this book from the library? This cannot be undone.')).toBeTruthy();
    fireEvent.click(within(dialog).getByRole('button', { name: 'Remove' }));
    await waitFor(() => expect(window.location.pathname).toBe('/library'));
    expect(callsOf(lib, 'library.removeBook')[0]!.args).toEqual({ hash: 'h 1' });
  });

  it('tells a missing book apart from a failure', async () => {
    const lib = newFakeLibrary();
    renderWithLibrary(lib, '/book?hash=nope');
    expect(await screen.findByText('This book is not in your library.')).toBeTruthy();
  });
  it('matches cover and blurb online and says how it went', async () => {
    const cases = [
      { answer: { matched: true }, text: 'Matched — metadata updated' },
      { answer: { matched: false }, text: 'No online match found' },
      { answer: { code: 'not_configured' }, text: 'Online matching isn’t set up on this service.' },
      { answer: { code: 'transport' }, text: 'No online match found' },
    ];
    for (const c of cases) {
      const lib = newFakeLibrary();
      lib.detail = detail();
      lib.match = c.answer;
      const view = renderWithLibrary(lib, '/book?hash=h%201');
      fireEvent.click(await screen.findByRole('button', { name: 'Match cover & blurb online' }));
      // The status shows "Matching online…" first, then the outcome.
      await waitFor(() => expect(screen.getByRole('status').textContent).toBe(c.text));
      expect(callsOf(lib, 'library.matchOnline').map((call) => call.args)).toEqual([{ hash: 'h 1' }]);
      // The page shows the record as stored after the attempt.
      await waitFor(() => expect(callsOf(lib, 'library.bookDetail').length).toBeGreaterThan(1));
      view.unmount();
      delete window.__MIREL_IPC__;
    }
  });

  it('shows "Matching online…" while the match runs', async () => {
    const lib = newFakeLibrary();
    lib.detail = detail();
    renderWithLibrary(lib, '/book?hash=h%201');
    const button = await screen.findByRole('button', { name: 'Match cover & blurb online' });
    fireEvent.click(button);
    expect(screen.getByRole('status').textContent).toBe('Matching online…');
    expect((button as HTMLButtonElement).disabled).toBe(true);
    await waitFor(() => expect(screen.getByRole('status').textContent).toBe('No online match found'));
    expect((button as HTMLButtonElement).disabled).toBe(false);
  });
});
