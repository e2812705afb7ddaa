import { act, fireEvent, screen, waitFor, within } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';

import { resetSettingsCachesForTests } from '../settings/settings-store';
import { forgetCovers } from './BookCover';
import { callsOf, item, newFakeLibrary, renderWithLibrary, shelfOf } from './test-support';

afterEach(() => {
  vi.unstubAllGlobals();
  delete window.__MIREL_IPC__;
  resetSettingsCachesForTests();
  forgetCovers();
});

const three = () => [
  item('h1', 'Moby Dick', { percent: 40, status: 'reading' }),
  item('h2', 'Walden', { status: 'finished', percent: 100 }),
  item('h3', 'Emma'),
];

describe('library screen', () => {
  it('shows the empty library with its actions', async () => {
    const lib = newFakeLibrary();
    renderWithLibrary(lib, '/library');
    expect(await screen.findByText('Your library is empty')).toBeTruthy();
    expect(screen.getByText('Import your first book to begin your reading journey.')).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Import books' })).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Browse public domain' })).toBeTruthy();
  });

  it('imports the files picked from the empty library', async () => {
    const lib = newFakeLibrary();
    renderWithLibrary(lib, '/library');
    await screen.findByText('Your library is empty');
    const input = screen.getByTestId<HTMLInputElement>('library-file-input');
    const file = new File(['Once upon a time.'], 'story.txt', { type: 'text/plain' });
    fireEvent.change(input, { target: { files: [file] } });
    await waitFor(() => expect(callsOf(lib, 'import.importFile')[0]?.args).toMatchObject({ fileName: 'story.txt' }));
  });

  it.each([
    ['a failing command', true],
    ['an answer that is not a shelf', false],
  ])('says so when the library fails to load (%s), never that it is empty', async (_, fails) => {
    const lib = newFakeLibrary();
    if (fails) lib.fail.add('library.view');
    else lib.shelf = null;
    renderWithLibrary(lib, '/library');
    expect(await screen.findByText('The library could not be loaded.')).toBeTruthy();
    expect(screen.queryByText('Your library is empty')).toBeNull();
    lib.fail.clear();
    lib.shelf = shelfOf(three());
    fireEvent.click(screen.getByRole('button', { name: 'Try again' }));
    expect(await screen.findByText('3 books')).toBeTruthy();
  });

  it('lists books with continue reading, placeholder covers and links to their pages', async () => {
    const lib = newFakeLibrary();
    lib.shelf = shelfOf(three());
    renderWithLibrary(lib, '/library/books');
    expect(await screen.findByText('3 books')).toBeTruthy();
    expect(screen.getByRole('heading', { level: 1 }).textContent).toBe('All books');
    const continuing = screen.getByRole('region', { name: 'Continue reading' });
    expect(within(continuing).getByText('40% · Moby Dick')).toBeTruthy();
    expect(within(continuing).getByRole('link').getAttribute('href')).toBe('/reader?book=h1');
    const walden = screen.getAllByRole('link').find((a) => a.getAttribute('href') === '/book?hash=h2');
    expect(walden).toBeTruthy();
    const placeholder = walden!.querySelector<HTMLElement>('.book-cover--placeholder')!;
    expect(placeholder.style.background).toContain('linear-gradient(150deg');
    // Only books: no type chips.
    expect(screen.queryByRole('button', { name: 'All types' })).toBeNull();
  });

  it('offers type chips once two types are present and sends the chosen filters', async () => {
    const lib = newFakeLibrary();
    lib.shelf = shelfOf([...three(), item('p', 'Paper', { type: 'pdf' })]);
    renderWithLibrary(lib, '/library');
    fireEvent.click(await screen.findByRole('button', { name: 'PDFs' }));
    expect(screen.getByRole('button', { name: 'All types' })).toBeTruthy();
    expect(screen.queryByRole('button', { name: 'Audio' })).toBeNull();
    await waitFor(() => expect(callsOf(lib, 'library.view').at(-1)?.args.filter).toMatchObject({ type: 'pdf' }));
    fireEvent.click(screen.getByRole('button', { name: 'Finished' }));
    await waitFor(() =>
      expect(callsOf(lib, 'library.view').at(-1)?.args.filter).toMatchObject({ type: 'pdf', status: 'finished' }),
    );
    fireEvent.change(screen.getByRole('searchbox', { name: 'Search title or author…' }), {
      target: { value: 'walden' },
    });
    await waitFor(() => expect(callsOf(lib, 'library.view').at(-1)?.args.filter).toMatchObject({ query: 'walden' }));
  });

  it('says "No matches." when filters leave nothing', async () => {
    const lib = newFakeLibrary();
    lib.shelf = shelfOf(three(), { count: 0, groups: [{ key: 'all', label: '', books: [] }] });
    renderWithLibrary(lib, '/library');
    expect(await screen.findByText('No matches.')).toBeTruthy();
    expect(screen.getByText('0 books')).toBeTruthy();
  });

  it('labels groups, with books lacking a value under "Unknown"', async () => {
    const lib = newFakeLibrary();
    const books = three();
    lib.shelf = shelfOf(books, {
      settings: { ...shelfOf([]).settings, groupBy: 'status' },
      groups: [
        { key: 'reading', label: 'reading', books: [books[0]!] },
        { key: '__none', label: '', books: [books[2]!] },
      ],
    });
    renderWithLibrary(lib, '/library');
    expect(await screen.findByRole('heading', { level: 3, name: /Reading/ })).toBeTruthy();
    expect(screen.getByRole('heading', { level: 3, name: /Unknown/ })).toBeTruthy();
  });

  it('removes the chosen books after confirmation in selection mode', async () => {
    const lib = newFakeLibrary();
    lib.shelf = shelfOf(three());
    renderWithLibrary(lib, '/library');
    fireEvent.click(await screen.findByRole('button', { name: 'Select' }));
    expect(screen.getByRole('heading', { level: 1 }).textContent).toBe('0 selected');
    expect(screen.queryByRole('region', { name: 'Continue reading' })).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: 'Select all' }));
    expect(screen.getByRole('heading', { level: 1 }).textContent).toBe('3 selected');
    fireEvent.click(screen.getByRole('checkbox', { name: 'Emma' }));
    fireEvent.click(screen.getByRole('button', { name: 'Delete (2)' }));
    const dialog = screen.getByRole('alertdialog', { name: 'Remove books?' });
    expect(within(dialog).getByText('Remove 2 books from the library? This cannot be undone.')).toBeTruthy();
    lib.shelf = shelfOf([three()[2]!]);
    fireEvent.click(within(dialog).getByRole('button', { name: 'Delete' }));
    await waitFor(() => expect(callsOf(lib, 'library.removeBooks')).toHaveLength(1));
    expect(callsOf(lib, 'library.removeBooks')[0]!.args.hashes).toEqual(['h1', 'h2']);
    expect(await screen.findByText('1 book')).toBeTruthy();
    expect(screen.queryByRole('alertdialog')).toBeNull();
  });

  it('cancels removal with Escape', async () => {
    const lib = newFakeLibrary();
    lib.shelf = shelfOf(three());
    renderWithLibrary(lib, '/library');
    fireEvent.click(await screen.findByRole('button', { name: 'Select' }));
    fireEvent.click(screen.getByRole('checkbox', { name: 'Emma' }));
    fireEvent.click(screen.getByRole('button', { name: 'Delete (1)' }));
    fireEvent.keyDown(screen.getByRole('alertdialog'), { key: 'Escape' });
    expect(screen.queryByRole('alertdialog')).toBeNull();
    expect(callsOf(lib, 'library.removeBooks')).toHaveLength(0);
  });

  it('refreshes on the library change event', async () => {
    const lib = newFakeLibrary();
    renderWithLibrary(lib, '/library');
    await screen.findByText('Your library is empty');
    lib.shelf = shelfOf(three());
    await act(async () => {
      window.dispatchEvent(new Event('mirel:library-change'));
    });
    expect(await screen.findByText('3 books')).toBeTruthy();
  });

  it('stores view options and resets them', async () => {
    const lib = newFakeLibrary();
    lib.shelf = shelfOf(three());
    renderWithLibrary(lib, '/library');
    fireEvent.click(await screen.findByRole('button', { name: 'View options' }));
    const popover = screen.getByRole('dialog', { name: 'View options' });
    expect(within(popover).getByRole<HTMLButtonElement>('button', { name: 'Reset' }).disabled).toBe(true);
    const groupBy = within(popover).getByRole('combobox', { name: 'Group by' });
    expect(within(groupBy).queryByRole('option', { name: 'Series' })).toBeNull();
    expect(within(groupBy).getByRole('option', { name: 'Author' })).toBeTruthy();
    fireEvent.click(within(popover).getByRole('button', { name: 'List' }));
    await waitFor(() => expect(callsOf(lib, 'library.view').at(-1)?.args.settings).toMatchObject({ viewMode: 'list' }));
    fireEvent.keyDown(popover, { key: 'Escape' });
    expect(screen.queryByRole('dialog', { name: 'View options' })).toBeNull();
  });

  it('keeps a view change made while the shelf for the one before is still on its way', async () => {
    const lib = newFakeLibrary();
    // This core answers with the same settings whatever is stored, like one that has not caught up yet.
    lib.shelf = shelfOf(three());
    renderWithLibrary(lib, '/library');
    fireEvent.click(await screen.findByRole('button', { name: 'View options' }));
    const popover = screen.getByRole('dialog', { name: 'View options' });
    fireEvent.click(within(popover).getByRole('button', { name: 'List' }));
    fireEvent.change(within(popover).getByRole('combobox', { name: 'Group by' }), { target: { value: 'author' } });
    await waitFor(() =>
      expect(callsOf(lib, 'library.view').at(-1)?.args.settings).toMatchObject({ viewMode: 'list', groupBy: 'author' }),
    );
  });

  describe('with ten thousand books', () => {
    // The test DOM lays nothing out: the shelf is placed by hand, `scrolled`
    // pixels above the top of the window, and rows keep their estimated height.
    let scrolled = 0;
    const ten = () => Array.from({ length: 10_000 }, (_, i) => item(`h${i}`, `Book ${i}`));
    const scrollShelf = async (to: number) => {
      scrolled = to;
      await act(async () => {
        window.dispatchEvent(new Event('scroll'));
      });
    };
    const tiles = () => document.querySelectorAll('.library-tile').length;
    const titles = () => [...document.querySelectorAll('.library-tile-title')].map((n) => n.textContent);
    const shelfHeight = () =>
      [...document.querySelector('.library-shelf')!.children].reduce(
        (sum, n) => sum + (n.classList.contains('library-gap') ? parseFloat((n as HTMLElement).style.height) : 0),
        0,
      );

    // At the top: the drawn rows, then one spacer for the rest, five books to a row.
    const bookRowHeight = () =>
      parseFloat(document.querySelector<HTMLElement>('.library-gap')!.style.height) / Math.ceil((10_000 - tiles()) / 5);

    async function renderTen() {
      scrolled = 0;
      // eslint-disable-next-line @typescript-eslint/unbound-method -- called below with the element as `this`
      const rect = HTMLElement.prototype.getBoundingClientRect;
      vi.spyOn(HTMLElement.prototype, 'getBoundingClientRect').mockImplementation(function (this: HTMLElement) {
        if (!this.classList.contains('library-shelf')) return rect.call(this);
        return {
          top: -scrolled,
          bottom: 0,
          left: 0,
          right: 0,
          width: 0,
          height: 0,
          x: 0,
          y: -scrolled,
          toJSON: () => ({}),
        };
      });
      const lib = newFakeLibrary();
      lib.shelf = shelfOf(ten());
      renderWithLibrary(lib, '/library');
      await waitFor(() => expect(document.querySelector('h2.library-count')?.textContent).toMatch(/^10,?000 books$/), {
        timeout: 20_000,
      });
      return lib;
    }

    afterEach(() => vi.restoreAllMocks());

    it('draws only the rows near the window, wherever it is scrolled', async () => {
      await renderTen();
      expect(tiles()).toBeGreaterThan(0);
      expect(tiles()).toBeLessThan(100);
      expect(titles()[0]).toBe('Book 0');
      // Spacers stand in for the rest, so the page is as tall as the whole shelf.
      expect(shelfHeight()).toBeGreaterThan(0);
      const rowHeight = bookRowHeight();

      await scrollShelf(rowHeight * 1000);
      expect(tiles()).toBeLessThan(100);
      expect(titles()).toContain('Book 5000');
      expect(titles()).not.toContain('Book 0');

      await scrollShelf(rowHeight * 2000);
      expect(titles()).toContain('Book 9999');
      expect(titles().at(-1)).toBe('Book 9999');
      expect(tiles()).toBeLessThan(100);
    }, 60_000);

    it('keeps the focused book drawn when the page scrolls away from it', async () => {
      await renderTen();
      const rowHeight = bookRowHeight();
      const link = document.querySelector<HTMLAnchorElement>('li[data-hash="h3"] a')!;
      act(() => link.focus());
      await scrollShelf(rowHeight * 1000);
      expect(titles()).toContain('Book 5000');
      expect(document.activeElement).toBe(link);
      expect(link.isConnected).toBe(true);
      // The books around it stay too, for Tab and Shift+Tab.
      expect(document.querySelector('li[data-hash="h4"]')).toBeTruthy();
      // Once focus moves elsewhere the book is drawn only when near the window.
      act(() => screen.getByRole('searchbox', { name: 'Search title or author…' }).focus());
      await scrollShelf(rowHeight * 1000 + 1);
      expect(document.querySelector('li[data-hash="h3"]')).toBeNull();
    }, 60_000);

    it('selects and removes books that are not drawn', async () => {
      const lib = await renderTen();
      fireEvent.click(screen.getByRole('button', { name: 'Select' }));
      fireEvent.click(screen.getByRole('button', { name: 'Select all' }));
      expect(screen.getByRole('heading', { level: 1 }).textContent).toBe('10000 selected');
      await scrollShelf(100_000);
      // A drawn check box shows the selection held for its book.
      const box = document.querySelector<HTMLInputElement>('li.library-tile input[type="checkbox"]')!;
      expect(box.checked).toBe(true);
      fireEvent.click(box);
      expect(screen.getByRole('heading', { level: 1 }).textContent).toBe('9999 selected');
      fireEvent.click(screen.getByRole('button', { name: 'Delete (9999)' }));
      fireEvent.click(within(screen.getByRole('alertdialog')).getByRole('button', { name: 'Delete' }));
      await waitFor(() => expect(callsOf(lib, 'library.removeBooks')).toHaveLength(1));
      const removed = callsOf(lib, 'library.removeBooks')[0]!.args.hashes as string[];
      expect(removed).toHaveLength(9999);
      expect(removed).not.toContain(box.closest('li')!.getAttribute('data-hash'));
    }, 60_000);
  });
});
