// A library of ten thousand books over `mirel-cli serve`: the shelf keeps only
// the rows near the window in the page, in the grid and in the list, reaches
// the last book, keeps its place when the library changes, keeps keyboard
// focus order, and the title search still finds a book near the end.
import type { APIRequestContext, Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { callFromPage, startMirel, type Mirel } from './harness';

const BOOKS = 10_000;
const RARE = 9_990;
const RARE_TITLE = 'Zephyr Harbour Almanac';
// Far fewer than the books, and more than a full window of the widest grid with its margins.
const FEW = 200;

// Listing ten thousand books takes the core a moment, more on a busy machine.
const SHELF_LOAD = { timeout: 60_000 };

let mirel: Mirel | undefined;
let origin: string;
let page: Page;
let request: APIRequestContext;

const titleOf = (i: number) => (i === RARE ? RARE_TITLE : `Volume ${String(i).padStart(5, '0')}`);
const base = Date.UTC(2025, 0, 1);

function book(i: number) {
  // Newest first by default: volume 0 is the most recently updated.
  return {
    hash: `large-${String(i).padStart(5, '0')}`,
    format: 'EPUB',
    title: titleOf(i),
    author: `Writer ${i % 10}`,
    createdAt: base - i * 1000,
    updatedAt: base - i * 1000,
  };
}

async function putBook(record: object) {
  // From outside the page: the server takes commands only with the page's own origin.
  const res = await request.post(`${origin}/__mirel/ipc`, {
    headers: { Origin: origin },
    data: { command: 'library.putBook', args: { book: record } },
  });
  const reply = (await res.json()) as { ok: boolean; code?: string; message?: string };
  if (!reply.ok) throw new Error(`library.putBook failed: ${reply.code}: ${reply.message}`);
}

// Filling the library takes longer than the usual preparation.
beforeAll(async () => {
  mirel = await startMirel({ viewport: { width: 1280, height: 900 } });
  ({ origin, page } = mirel);
  request = mirel.context.request;
  // Away from the library while it fills, so that no screen reloads ten thousand times.
  await page.goto('about:blank');
  let next = 0;
  const worker = async () => {
    while (next < BOOKS) await putBook(book(next++));
  };
  await Promise.all(Array.from({ length: 8 }, worker));
}, 600_000);

afterAll(async () => {
  await mirel?.stop();
});

const tiles = () => page.locator('li.library-tile');
const count = () => page.locator('h2.library-count').textContent();
const drawnTitles = () => page.locator('.library-shelf .library-tile-title').allTextContents();
const drawnNumbers = async () =>
  (await drawnTitles()).map((t) => Number(/^Volume (\d+)$/.exec(t)?.[1] ?? NaN)).filter((n) => !Number.isNaN(n));

/** Scrolls the page to a fraction of its scrollable height (0 = top, 1 = end). */
const scrollTo = (fraction: number) =>
  page.evaluate((f) => window.scrollTo(0, (document.documentElement.scrollHeight - window.innerHeight) * f), fraction);

/** Whether the element lies wholly inside the window. */
const inView = (selector: string) =>
  page.locator(selector).evaluate((el) => {
    const r = el.getBoundingClientRect();
    return r.height > 0 && r.top >= 0 && r.bottom <= window.innerHeight;
  });

/**
 * Scrolls to the end until the element is drawn and wholly in the window. A
 * row taller than those measured so far makes the shelf taller when it is
 * first drawn, so the end is sought again rather than once.
 */
async function scrollToEnd(selector: string) {
  await expect
    .poll(async () => {
      await scrollTo(1);
      return (await page.locator(selector).count()) > 0 && (await inView(selector));
    })
    .toBe(true);
}

async function openLibrary() {
  await page.goto(`${origin}/library`);
  await expect.poll(count, SHELF_LOAD).toMatch(/^10,?00[01] books$/);
}

describe('a library of ten thousand books', () => {
  it('keeps few tiles in the page at the top, the middle and the end of the grid', async () => {
    await openLibrary();
    await expect.poll(() => tiles().count()).toBeGreaterThan(0);
    expect(await tiles().count()).toBeLessThan(FEW);
    expect((await drawnTitles())[0]).toBe('Volume 00000');

    await scrollTo(0.5);
    await expect.poll(async () => (await drawnNumbers()).some((n) => n > 4000 && n < 6000)).toBe(true);
    expect(await tiles().count()).toBeLessThan(FEW);
    expect(await drawnNumbers()).not.toContain(0);

    const last = `li.library-tile[data-hash="${book(BOOKS - 1).hash}"]`;
    await scrollToEnd(last);
    expect(await page.locator(last).locator('.library-tile-title').textContent()).toBe(titleOf(BOOKS - 1));
    expect(await tiles().count()).toBeLessThan(FEW);
    // The shelf ends with the last book: nothing drawn after it.
    expect((await drawnTitles()).at(-1)).toBe(titleOf(BOOKS - 1));
  });

  it('keeps its place when the library changes', async () => {
    await openLibrary();
    await scrollTo(0.5);
    await expect.poll(async () => (await drawnNumbers()).some((n) => n > 4000 && n < 6000)).toBe(true);
    const before = await page.evaluate(() => window.scrollY);
    const shown = await drawnNumbers();

    // One more book, older than all the others: it goes to the end of the shelf.
    await putBook({ ...book(BOOKS), updatedAt: base - (BOOKS + 1) * 1000 });
    await page.evaluate(() => window.dispatchEvent(new Event('mirel:library-change')));
    await expect.poll(count, SHELF_LOAD).toMatch(/^10,?001 books$/);
    expect(await page.evaluate(() => window.scrollY)).toBe(before);
    expect(await drawnNumbers()).toEqual(shown);
  });

  it('finds a book near the end by its title', async () => {
    await openLibrary();
    await page.getByRole('searchbox', { name: 'Search title or author…' }).fill('zephyr');
    await expect.poll(count, SHELF_LOAD).toBe('1 book');
    expect(await drawnTitles()).toEqual([RARE_TITLE]);
    await page.getByRole('searchbox', { name: 'Search title or author…' }).fill('');
    await expect.poll(count, SHELF_LOAD).toMatch(/^10,?001 books$/);
  });

  it('moves keyboard focus through the books in order across drawn rows', async () => {
    await openLibrary();
    await page.locator(`li.library-tile[data-hash="${book(0).hash}"] a`).focus();
    const focused = () => page.evaluate(() => document.activeElement?.closest('li')?.getAttribute('data-hash') ?? null);
    // Far enough to leave the rows drawn at first.
    for (let i = 1; i <= 60; i += 1) {
      await page.keyboard.press('Tab');
      expect(await focused()).toBe(book(i).hash);
    }
    for (let i = 59; i >= 40; i -= 1) {
      await page.keyboard.press('Shift+Tab');
      expect(await focused()).toBe(book(i).hash);
    }
    expect(await inView(`li.library-tile[data-hash="${book(40).hash}"]`)).toBe(true);
  });

  it('keeps few rows in the page in the list grouped by author, to the last book', async () => {
    await openLibrary();
    await page.getByRole('button', { name: 'View options' }).click();
    const options = page.getByRole('dialog', { name: 'View options' });
    await options.getByRole('button', { name: 'List' }).click();
    await options.getByRole('combobox', { name: 'Group by' }).selectOption('author');
    await page.keyboard.press('Escape');
    const rows = page.locator('li.library-row');
    await expect.poll(() => page.locator('h3.library-group-title').first().textContent()).toMatch(/^Writer \d /);
    expect(await rows.count()).toBeGreaterThan(0);
    expect(await rows.count()).toBeLessThan(FEW);

    await scrollTo(0.5);
    await expect.poll(() => page.locator(`li.library-row[data-hash="${book(0).hash}"]`).count()).toBe(0);
    expect(await rows.count()).toBeGreaterThan(0);
    expect(await rows.count()).toBeLessThan(FEW);

    // The groups come in the order of their first book; the last group is that of the last volume.
    const lastGroup = (await callGroups()).at(-1)!;
    const lastHash = lastGroup.lastHash;
    const last = `li.library-row[data-hash="${lastHash}"]`;
    await scrollToEnd(last);
    expect(await rows.count()).toBeLessThan(FEW);
    // Back to the defaults for whatever runs next.
    await page.getByRole('button', { name: 'View options' }).click();
    await page.getByRole('dialog', { name: 'View options' }).getByRole('button', { name: 'Reset' }).click();
  });
});

/** The shelf as the core groups it now: per group, its label and its last book. */
async function callGroups(): Promise<{ label: string; lastHash: string }[]> {
  const shelf = await callFromPage<{ groups: { label: string; books: { book: { hash: string } }[] }[] }>(
    page,
    'library.view',
    {
      settings: { groupBy: 'author', viewMode: 'list' },
      filter: {},
      locale: 'en',
    },
  );
  return shelf.groups.map((g) => ({ label: g.label, lastHash: g.books.at(-1)!.book.hash }));
}
