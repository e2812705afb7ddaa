// The library screens over `mirel-cli serve` with real imported books: the
// shelf with its covers and filters, a book's page (rating, status, collections,
// review), full-text search that opens the reader at the hit, and removal that
// leaves nothing behind.
import { readFileSync } from 'node:fs';
import { join } from 'node:path';

import type { Locator, Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';

import type { BookRecord } from '../src/library/api';
import { callFromPage, callWithBytes, importBookBytes, importTextBook, startMirelForFile } from './harness';

const TESTDATA = join(__dirname, '..', '..', 'testdata');

let origin: string;
let page: Page;
const hashes: Record<'epub' | 'fb2' | 'comic' | 'text', string> = { epub: '', fb2: '', comic: '', text: '' };

const LIGHTHOUSE = 'The Lighthouse Keeper';
const RIVER = 'Тихая река';
const NOTES = 'harbour notes';
const COMIC = 'The Lighthouse & the Sea'; // from its ComicInfo.xml

/** Imports a file of testdata through the core as the library's file picker does. */
function importFile(relative: string, type = ''): Promise<string> {
  return importBookBytes(page, relative.split('/').pop()!, readFileSync(join(TESTDATA, relative)), type);
}

// A 1 × 1 PNG: the cover the reader stores when it first opens the FB2 book.
const COVER_PNG = Buffer.from(
  'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==',
  'base64',
);

startMirelForFile({ viewport: { width: 1280, height: 900 } }, async (mirel) => {
  ({ origin, page } = mirel);
  hashes.epub = await importFile('books/story-epub3.epub', 'application/epub+zip');
  hashes.fb2 = await importFile('books/ru-cp1251.fb2');
  await callWithBytes(page, 'library.putBookCover', { hash: hashes.fb2, type: 'image/png' }, COVER_PNG);
  hashes.comic = await importFile('import/comic.cbz');
  hashes.text = await importTextBook(
    page,
    `${NOTES}.txt`,
    'The gulls circled over the quay while the ferry waited.\n\nNothing else happened that day in the harbour.',
  );
});

const tiles = () => page.locator('li.library-tile');
const tileOf = (title: string): Locator =>
  tiles().filter({ has: page.locator('.library-tile-title', { hasText: title }) });
const count = () => page.locator('h2.library-count').textContent();
const tileTitles = async () => (await page.locator('li.library-tile .library-tile-title').allTextContents()).sort();

async function openLibrary() {
  await page.goto(`${origin}/library`);
  await page.locator('h2.library-count').waitFor();
}

describe('library screens', () => {
  it('lists the imported books with their stored covers or placeholders', async () => {
    await openLibrary();
    await expect.poll(count).toBe('4 books');
    expect(await tileTitles()).toEqual([LIGHTHOUSE, RIVER, COMIC, NOTES].sort());

    // The FB2 book has a stored cover, shown as it was stored.
    const riverCover = tileOf(RIVER).locator('img.book-cover');
    await riverCover.waitFor();
    await expect.poll(() => riverCover.evaluate((img: HTMLImageElement) => img.complete && img.naturalWidth)).toBe(1);
    expect(await riverCover.getAttribute('src')).toMatch(/^blob:/);

    // The EPUB has none: a gradient placeholder with its title and author on it.
    const placeholder = tileOf(LIGHTHOUSE).locator('.book-cover--placeholder');
    await placeholder.waitFor();
    expect(await placeholder.evaluate((el) => getComputedStyle(el).backgroundImage)).toMatch(
      /^linear-gradient\(150deg,/,
    );
    expect(await placeholder.locator('.book-cover-title').textContent()).toBe(LIGHTHOUSE);
    expect(await placeholder.locator('.book-cover-author').textContent()).toBe('Mara Quill');
    expect(await tileOf(NOTES).locator('.book-cover').count()).toBe(1);
    expect(await tileOf(COMIC).locator('.book-cover').count()).toBe(1);

    // All of them are books: no type chips.
    expect(await page.getByRole('button', { name: 'All types' }).count()).toBe(0);
  });

  it('filters by title or author and by status', async () => {
    await openLibrary();
    const search = page.getByRole('searchbox', { name: 'Search title or author…' });
    await search.fill('keeper');
    await expect.poll(count).toBe('1 book');
    expect(await tileTitles()).toEqual([LIGHTHOUSE]);
    // Authors count too: the comic is by Ada Quill.
    await search.fill('QUILL');
    await expect.poll(tileTitles).toEqual([COMIC, LIGHTHOUSE]);
    await search.fill('mara');
    await expect.poll(tileTitles).toEqual([LIGHTHOUSE]);
    await search.fill('no such book');
    await expect.poll(count).toBe('0 books');
    await page.getByText('No matches.').waitFor();
    await search.fill('');
    await expect.poll(count).toBe('4 books');

    const statusChips = page.getByRole('group', { name: 'Status' });
    await statusChips.getByRole('button', { name: 'Finished' }).click();
    await expect.poll(count).toBe('0 books');
    await statusChips.getByRole('button', { name: 'Reading' }).click();
    await expect.poll(count).toBe('4 books');
    await statusChips.getByRole('button', { name: 'All' }).click();
    await expect.poll(count).toBe('4 books');
  });

  it('keeps rating, status with its finished date, collections and review of a book', async () => {
    await openLibrary();
    await tileOf(LIGHTHOUSE).getByRole('link').click();
    await expect.poll(() => page.url()).toBe(`${origin}/book?hash=${hashes.epub}`);
    await page.getByRole('heading', { name: LIGHTHOUSE, level: 2 }).waitFor();

    // Rating: a star sets it, the same star again clears it.
    const rating = page.getByRole('group', { name: 'Your rating' });
    await rating.getByRole('button', { name: '4 stars' }).click();
    await expect.poll(() => rating.getByRole('button', { name: '4 stars' }).getAttribute('aria-pressed')).toBe('true');
    expect(await callFromPage(page, 'library.ratings')).toEqual({ [hashes.epub]: 4 });
    await rating.getByRole('button', { name: '5 stars' }).click();
    await expect.poll(() => callFromPage(page, 'library.ratings')).toEqual({ [hashes.epub]: 5 });
    await rating.getByRole('button', { name: '5 stars' }).click();
    await expect.poll(() => callFromPage(page, 'library.ratings')).toEqual({});
    await rating.getByRole('button', { name: '3 stars' }).click();
    await expect.poll(() => callFromPage(page, 'library.ratings')).toEqual({ [hashes.epub]: 3 });

    // Status: finishing the book shows the completion dialog and stamps the date once.
    const status = page.getByRole('group', { name: 'Reading status' });
    await status.getByRole('button', { name: 'Finished' }).click();
    const done = page.getByRole('dialog', { name: 'Finished!' });
    await done.waitFor();
    await done.getByRole('button', { name: 'Close' }).click();
    await done.waitFor({ state: 'detached' });
    await expect.poll(() => status.getByRole('button', { name: 'Finished' }).getAttribute('aria-pressed')).toBe('true');
    const finished = await callFromPage<BookRecord>(page, 'library.getBook', { hash: hashes.epub });
    expect(finished.readingStatus).toBe('finished');
    expect(typeof finished.finishedAt).toBe('number');
    await status.getByRole('button', { name: 'Reading' }).click();
    await expect
      .poll(async () => (await callFromPage<BookRecord>(page, 'library.getBook', { hash: hashes.epub })).readingStatus)
      .toBe('reading');
    await status.getByRole('button', { name: 'Finished' }).click();
    await page.getByRole('dialog', { name: 'Finished!' }).getByRole('button', { name: 'Close' }).click();
    await expect
      .poll(async () => (await callFromPage<BookRecord>(page, 'library.getBook', { hash: hashes.epub })).readingStatus)
      .toBe('finished');
    // The date of the first finish is kept.
    expect((await callFromPage<BookRecord>(page, 'library.getBook', { hash: hashes.epub })).finishedAt).toBe(
      finished.finishedAt,
    );

    // Collections: a new one holds the book at once; its check box takes it out and puts it back.
    await page.getByRole('button', { name: 'New collection' }).click();
    await page.getByRole('textbox', { name: 'Collection name…' }).fill('Sea stories');
    await page.keyboard.press('Enter');
    const member = page.getByRole('checkbox', { name: /Sea stories/ });
    await expect.poll(() => member.isChecked()).toBe(true);
    const collections = () => callFromPage<{ name: string; bookHashes: string[] }[]>(page, 'library.collections');
    expect((await collections()).map((c) => [c.name, c.bookHashes])).toEqual([['Sea stories', [hashes.epub]]]);
    await member.uncheck();
    await expect.poll(async () => (await collections())[0]!.bookHashes).toEqual([]);
    await member.check();
    await expect.poll(async () => (await collections())[0]!.bookHashes).toEqual([hashes.epub]);
    // A name of only spaces makes no collection.
    await page.getByRole('button', { name: 'New collection' }).click();
    await page.getByRole('textbox', { name: 'Collection name…' }).fill('   ');
    await page.getByRole('button', { name: 'Add', exact: true }).click();
    await page.keyboard.press('Escape');
    expect((await collections()).length).toBe(1);

    // Review: saved when the field is left, and there after a reload.
    const review = page.getByRole('textbox', { name: 'Review' });
    await review.fill('Quiet and salty.');
    expect(await callFromPage(page, 'library.reviews')).toEqual({});
    await page.getByRole('heading', { name: LIGHTHOUSE, level: 2 }).click();
    await expect.poll(() => callFromPage(page, 'library.reviews')).toEqual({ [hashes.epub]: 'Quiet and salty.' });
    await page.reload();
    await expect.poll(() => page.getByRole('textbox', { name: 'Review' }).inputValue()).toBe('Quiet and salty.');
    expect(await page.getByRole('checkbox', { name: /Sea stories/ }).isChecked()).toBe(true);

    // The embedded service has no metadata source: the page says so and the book is unchanged.
    const before = await callFromPage<BookRecord>(page, 'library.getBook', { hash: hashes.epub });
    await page.getByRole('button', { name: 'Match cover & blurb online' }).click();
    await expect
      .poll(() => page.getByRole('status').textContent())
      .toBe('Online matching isn’t set up on this service.');
    expect(await callFromPage(page, 'library.getBook', { hash: hashes.epub })).toEqual(before);

    // The shelf's filters see the finished book and the collection.
    await openLibrary();
    await page.getByRole('group', { name: 'Status' }).getByRole('button', { name: 'Finished' }).click();
    await expect.poll(tileTitles).toEqual([LIGHTHOUSE]);
    await page.getByRole('group', { name: 'Status' }).getByRole('button', { name: 'All' }).click();
    await expect.poll(count).toBe('4 books');
    await page.getByRole('group', { name: 'Collections' }).getByRole('button', { name: 'Sea stories' }).click();
    await expect.poll(tileTitles).toEqual([LIGHTHOUSE]);
  });

  it('finds a phrase in the books and opens the reader at the hit', async () => {
    await page.goto(`${origin}/search`);
    await page.getByRole('button', { name: 'Build index' }).click();
    interface Status {
      indexing: { state: string };
      indexed: number;
      books: { bookHash: string; status: string }[];
    }
    const searchStatus = () => callFromPage<Status>(page, 'library.searchStatus');
    await expect.poll(async () => (await searchStatus()).indexing.state).toBe('done');
    const meta = await searchStatus();
    // The comic's pages hold no text to index.
    expect(meta.indexed).toBe(3);
    await page.getByText('3 / 4 books indexed').waitFor();
    expect(meta.books.find((b) => b.bookHash === hashes.epub)?.status).toBe('indexed');
    expect(meta.books.find((b) => b.bookHash === hashes.text)?.status).toBe('indexed');

    await page.getByRole('searchbox', { name: 'Search the text of every book…' }).fill('"boat appeared"');
    const result = page.locator('section.search-book');
    await expect.poll(() => result.count()).toBe(1);
    expect(await result.locator('h3').textContent()).toBe(`${LIGHTHOUSE} 1 hit`);
    const hit = result.locator('a.search-hit');
    expect(await hit.locator('mark').textContent()).toBe('boat appeared');
    expect(await hit.locator('.search-excerpt').textContent()).toContain('In the morning a boat appeared.');

    // Words of another book only: the phrase filter keeps nothing.
    await page.getByRole('searchbox', { name: 'Search the text of every book…' }).fill('"boat gulls"');
    await page.getByText('No matches.').waitFor();
    await page.getByRole('searchbox', { name: 'Search the text of every book…' }).fill('"boat appeared"');
    await expect.poll(() => hit.count()).toBe(1);

    await hit.click();
    await expect.poll(() => new URL(page.url()).pathname).toBe('/reader');
    const address = new URL(page.url());
    expect(address.searchParams.get('book')).toBe(hashes.epub);
    expect(address.searchParams.get('loc')).toMatch(/^epubcfi\(\/6\/\d+!/);
    // The section on screen is the one holding the hit.
    await expect
      .poll(() =>
        page.evaluate(() => {
          const frame = [...document.querySelectorAll('iframe')].find((f) => f.style.visibility === 'visible');
          return frame?.contentDocument?.body?.textContent ?? '';
        }),
      )
      .toContain('In the morning a boat appeared.');
  });

  it('removes a book after confirmation and leaves no trace of it', async () => {
    await page.goto(`${origin}/book?hash=${hashes.epub}`);
    await page.getByRole('button', { name: 'Remove from library' }).click();
    const confirm = page.getByRole('alertdialog', { name: 'Remove book?' });
    await confirm.getByText('Remove this book from the library? This cannot be undone.').waitFor();
    // Cancelling keeps the book.
    await confirm.getByRole('button', { name: 'Cancel' }).click();
    await confirm.waitFor({ state: 'detached' });
    expect(await callFromPage(page, 'library.getBook', { hash: hashes.epub })).not.toBeNull();

    await page.getByRole('button', { name: 'Remove from library' }).click();
    await confirm.getByRole('button', { name: 'Remove', exact: true }).click();
    await expect.poll(() => new URL(page.url()).pathname).toBe('/library');
    await expect.poll(count).toBe('3 books');

    await page.reload();
    await expect.poll(count).toBe('3 books');
    expect(await tileTitles()).toEqual([RIVER, COMIC, NOTES].sort());
    expect(await callFromPage(page, 'library.getBook', { hash: hashes.epub })).toBeNull();
    const collections = await callFromPage<{ name: string; bookHashes: string[] }[]>(page, 'library.collections');
    expect(collections.map((c) => [c.name, c.bookHashes])).toEqual([['Sea stories', []]]);
    const status = await callFromPage<{ books: { bookHash: string }[] }>(page, 'library.searchStatus');
    expect(status.books.map((b) => b.bookHash)).not.toContain(hashes.epub);

    await page.goto(`${origin}/search`);
    await page.getByRole('searchbox', { name: 'Search the text of every book…' }).fill('boat');
    await page.getByText('No matches.').waitFor();
    // The other books are still found.
    await page.getByRole('searchbox', { name: 'Search the text of every book…' }).fill('gulls');
    await expect.poll(() => page.locator('section.search-book h3').allTextContents()).toEqual([`${NOTES} 1 hit`]);
  });

  it('removes the chosen books in selection mode', async () => {
    await openLibrary();
    await page.getByRole('button', { name: 'Select' }).click();
    await page.getByRole('checkbox', { name: NOTES }).check();
    await page.getByRole('checkbox', { name: COMIC, exact: true }).check();
    await page.getByRole('button', { name: 'Delete (2)' }).click();
    const confirm = page.getByRole('alertdialog', { name: 'Remove books?' });
    await confirm.getByText('Remove 2 books from the library? This cannot be undone.').waitFor();
    await confirm.getByRole('button', { name: 'Delete', exact: true }).click();
    await expect.poll(count).toBe('1 book');
    await page.reload();
    await expect.poll(tileTitles).toEqual([RIVER]);
    const left = await callFromPage<{ hash: string }[]>(page, 'library.listBooks');
    expect(left.map((b) => b.hash)).toEqual([hashes.fb2]);
  });
});
