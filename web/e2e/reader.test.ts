// The reader screen over `mirel-cli serve`: a book imported through the core,
// opened at its route, paged with the keyboard, its position saved to the
// per-book configuration and resumed after a reload.
import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';

import type { BookConfig } from '../src/reader/reader-api';
import { callFromPage, importTextBook, startMirelForFile } from './harness';

let origin: string;
let page: Page;
let hash: string;

const TEXT = Array.from(
  { length: 120 },
  (_, i) =>
    `Paragraph ${i}. It was a bright cold day in April, and the clocks were striking thirteen. ` +
    'The hallway smelt of boiled cabbage and old rag mats, and a coloured poster had been tacked to the wall.',
).join('\n\n');

startMirelForFile({ viewport: { width: 1000, height: 700 } }, async (mirel) => {
  ({ origin, page } = mirel);
  hash = await importTextBook(page, 'long story.txt', TEXT);
  expect(hash).toMatch(/^[0-9a-f]{64}$/);
});

/** The completed save of the next reading position the page stores. */
const nextPositionSave = () =>
  page.waitForResponse(
    (res) => res.url().endsWith('/__mirel/ipc') && (res.request().postData() ?? '').includes('"library.updateConfig"'),
  );

/** The section frame on screen and how far it is moved. */
const visibleFrame = () =>
  page.evaluate(() => {
    const frame = [...document.querySelectorAll('iframe')].find((f) => f.style.visibility === 'visible');
    if (!frame) return null;
    const m = /translate\((-?[\d.]+)px/.exec(frame.style.transform);
    return {
      offset: m ? 0 - Number(m[1]) || 0 : 0,
      width: frame.getBoundingClientRect().width,
      page: frame.parentElement!.clientWidth,
      sandbox: frame.getAttribute('sandbox'),
    };
  });

describe('reader screen', () => {
  it('opens a book, turns pages with the keyboard and saves the position', async () => {
    await page.goto(`${origin}/reader?book=${hash}`);
    await expect.poll(async () => (await visibleFrame())?.offset).toBe(0);
    const frame = (await visibleFrame())!;
    expect(frame.sandbox).toBe('allow-same-origin');
    expect(frame.width).toBeGreaterThan(frame.page); // more than one page
    await page.getByRole('button', { name: /\d+ \/ \d+/ }).waitFor();
    await page.keyboard.press('ArrowRight');
    await page.keyboard.press('ArrowRight');
    await expect.poll(async () => (await visibleFrame())?.offset).toBeGreaterThan(0);
    const turned = (await visibleFrame())!.offset;
    await expect
      .poll(async () => (await callFromPage<BookConfig | null>(page, 'library.getConfig', { hash }))?.location)
      .toMatch(/^epubcfi\(\/6\/\d+!/);
    const config = await callFromPage<BookConfig>(page, 'library.getConfig', { hash });
    expect(config.progress?.[1]).toBeGreaterThan(0);
    // Each move is saved once its debounce runs out; the next move waits for that save,
    // so that the last save is the one for the page the reload must resume on.
    let saved = nextPositionSave();
    await page.keyboard.press('ArrowLeft');
    await expect.poll(async () => (await visibleFrame())?.offset).toBeLessThan(turned);
    await saved;
    saved = nextPositionSave();
    await page.keyboard.press('ArrowRight');
    await expect.poll(async () => (await visibleFrame())?.offset).toBe(turned);
    await saved;

    // A reload resumes on the same page.
    await page.reload();
    await expect.poll(async () => (await visibleFrame())?.offset).toBe(turned);
  });

  it('opens at the last page for frac=1.5, before any stored position', async () => {
    await page.goto(`${origin}/reader?book=${hash}&frac=1.5`);
    await expect
      .poll(async () => {
        const f = await visibleFrame();
        return f && f.width > f.page ? Math.round(f.width - f.offset - f.page) : null;
      })
      .toBe(0); // the frame's last page is on screen
  });

  it('goes to a position typed into the dialog', async () => {
    await page.goto(`${origin}/reader?book=${hash}&frac=0`);
    await page.getByRole('button', { name: /\d+ \/ \d+/ }).click();
    const dialog = page.getByRole('dialog', { name: 'Go to position' });
    await dialog.getByRole('textbox').fill('abc');
    expect(await dialog.getByRole('button', { name: 'Go' }).isDisabled()).toBe(true);
    await dialog.getByRole('textbox').fill('50%');
    await dialog.getByRole('button', { name: 'Go' }).click();
    await expect.poll(async () => (await visibleFrame())?.offset).toBeGreaterThan(0);
  });

  it('finds text through the core, ignoring case, and goes to a hit', async () => {
    await page.goto(`${origin}/reader?book=${hash}&frac=0`);
    await expect.poll(async () => (await visibleFrame())?.offset).toBe(0);
    // The shown title is the stored file name without its extension.
    expect(await page.locator('h1.reader-title').textContent()).toBe('long story');
    const search = page.getByRole('searchbox', { name: 'Search' });
    await search.fill('PARAGRAPH 97.');
    await search.press('Enter');
    const panel = page.getByRole('complementary', { name: 'Search' });
    const hits = panel.locator('button.reader-search-hit');
    await expect.poll(() => hits.count()).toBe(1);
    expect(await panel.textContent()).toContain('Paragraph 97.');
    await hits.first().click();
    await expect.poll(async () => (await visibleFrame())?.offset).toBeGreaterThan(0);
  });
});
