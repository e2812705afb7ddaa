// Fixed-layout books in the reader over `mirel-cli serve`: a right-to-left
// pre-paginated EPUB, comics (spreads, fit, direction, webtoon strip) and a
// PDF, each imported from the real fixture files through the core.
import { readFileSync } from 'node:fs';
import { dirname, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';

import type { BookConfig } from '../src/reader/reader-api';
import { callFromPage, importBookBytes, startMirelForFile } from './harness';

const ROOT = resolve(dirname(fileURLToPath(import.meta.url)), '../..');
const LANDSCAPE = { width: 1400, height: 800 };
const PORTRAIT = { width: 700, height: 1000 };
/** Opens at the first page, whatever was stored. */
const FIRST = '&frac=0';

let origin: string;
let page: Page;
const hashes: Record<string, string> = {};

/** A PDF of `pages` letter-size pages, each saying its number. */
function pdfOf(pages: number): Buffer {
  const objects: string[] = ['', '', '<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>'];
  const kids: number[] = [];
  for (let p = 1; p <= pages; p++) {
    const draw = `BT /F1 24 Tf 72 700 Td (Page ${p}) Tj ET`;
    objects.push(`<< /Length ${draw.length} >>\nstream\n${draw}\nendstream`);
    objects.push(
      `<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents ${objects.length} 0 R /Resources << /Font << /F1 3 0 R >> >> >>`,
    );
    kids.push(objects.length);
  }
  objects[0] = '<< /Type /Catalog /Pages 2 0 R >>';
  objects[1] = `<< /Type /Pages /Kids [${kids.map((k) => `${k} 0 R`).join(' ')}] /Count ${pages} >>`;
  let out = '%PDF-1.4\n';
  const offsets = objects.map((body, i) => {
    const at = out.length;
    out += `${i + 1} 0 obj\n${body}\nendobj\n`;
    return at;
  });
  const xref = out.length;
  out += `xref\n0 ${objects.length + 1}\n0000000000 65535 f \n${offsets.map((o) => `${String(o).padStart(10, '0')} 00000 n \n`).join('')}`;
  out += `trailer\n<< /Size ${objects.length + 1} /Root 1 0 R >>\nstartxref\n${xref}\n%%EOF\n`;
  return Buffer.from(out, 'latin1');
}

function importFixture(path: string, type: string, bytes?: Buffer): Promise<string> {
  return importBookBytes(page, path.split('/').pop()!, bytes ?? readFileSync(resolve(ROOT, path)), type);
}

startMirelForFile({ viewport: LANDSCAPE }, async (mirel) => {
  ({ origin, page } = mirel);
  hashes.rtl = await importFixture('testdata/books/fixed-rtl.epub', 'application/epub+zip');
  hashes.pages = await importFixture('testdata/books/pages.cbz', 'application/vnd.comicbook+zip');
  hashes.comic = await importFixture('testdata/import/comic.cbz', 'application/vnd.comicbook+zip');
  hashes.pdf = await importFixture('testdata/import/two-pages.pdf', 'application/pdf');
  hashes.longPdf = await importFixture('twelve pages.pdf', 'application/pdf', pdfOf(12));
});

interface Shown {
  index: number;
  left: number;
  top: number;
  width: number;
  height: number;
}

/** The pages on screen, left to right, in the coordinates of the reading area. */
const shown = (): Promise<Shown[]> =>
  page.evaluate(() => {
    const host = document.querySelector('.mirel-fixed');
    if (!host) return [];
    const box = host.getBoundingClientRect();
    return [...host.querySelectorAll<HTMLElement>('.mirel-fixed-page')]
      .filter((el) => el.style.display !== 'none' && el.style.visibility !== 'hidden')
      .map((el) => {
        const r = el.getBoundingClientRect();
        return {
          index: Number(el.dataset.mirelPage),
          left: r.left - box.left,
          top: r.top - box.top,
          width: r.width,
          height: r.height,
        };
      })
      .filter((p) => p.top < box.height && p.top + p.height > 0)
      .sort((a, b) => a.left - b.left);
  });

const shownIndices = async () => (await shown()).map((p) => p.index);

const view = () =>
  page.evaluate(() => {
    const r = document.querySelector('.mirel-fixed')!.getBoundingClientRect();
    return { width: r.width, height: r.height };
  });

const footer = () => page.locator('.reader-footer-right').textContent();

async function open(hash: string, size: { width: number; height: number }, extra = '') {
  await page.setViewportSize(size);
  await page.goto(`${origin}/reader?book=${hash}${extra}`);
  await page.locator('.reader-footer-right').waitFor();
}

/** Waits until the debounced save has stored `cfi`. */
async function savedLocation(hash: string): Promise<string | undefined> {
  return (await callFromPage<BookConfig | null>(page, 'library.getConfig', { hash }))?.location;
}

describe('pre-paginated EPUB, right to left', () => {
  it('opens at the text start, one page in a portrait window, and turns to the left', async () => {
    await open(hashes.rtl!, PORTRAIT);
    // The "bodymatter" landmark names the second page.
    await expect.poll(shownIndices).toEqual([1]);
    const frame = page.locator('.mirel-fixed-page[data-mirel-page="1"] iframe');
    expect(await frame.getAttribute('sandbox')).toBe('allow-same-origin');
    await expect.poll(footer).toMatch(/^2 \/ 2/);

    // Right to left: the right arrow goes back, the left arrow advances.
    await page.keyboard.press('ArrowRight');
    await expect.poll(shownIndices).toEqual([0]);
    await expect.poll(footer).toMatch(/^1 \/ 2/);
    // Scaled from its 600 × 800 viewport to fit the window, keeping its shape.
    const [first] = await shown();
    expect(Math.abs(first!.width / first!.height - 600 / 800)).toBeLessThan(0.01);
    const v = await view();
    expect(first!.width <= v.width + 1 && first!.height <= v.height + 1).toBe(true);
    expect(Math.min(v.width - first!.width, v.height - first!.height)).toBeLessThan(1); // fills one side
    await page.keyboard.press('ArrowLeft');
    await expect.poll(shownIndices).toEqual([1]);
  });

  it('shows a spread in a landscape window with the first page on the right', async () => {
    await open(hashes.rtl!, LANDSCAPE);
    await expect.poll(async () => (await shown()).length).toBe(2);
    const [left, right] = await shown();
    expect(right!.index).toBe(0);
    expect(left!.index).toBe(1);
    expect(Math.abs(left!.left + left!.width - right!.left)).toBeLessThan(1);
    expect(Math.abs(left!.height - right!.height)).toBeLessThan(1);
  });

  it('resumes at the stored page after a reload', async () => {
    await open(hashes.rtl!, PORTRAIT);
    await expect.poll(async () => (await shown()).length).toBe(1);
    await page.keyboard.press('ArrowLeft'); // to the last page, wherever it opened
    await expect.poll(shownIndices).toEqual([1]);
    await expect.poll(() => savedLocation(hashes.rtl!)).toBe('epubcfi(/6/4)');
    await page.reload();
    await expect.poll(shownIndices).toEqual([1]);
    await page.keyboard.press('ArrowRight');
    await expect.poll(shownIndices).toEqual([0]);
    await expect.poll(() => savedLocation(hashes.rtl!)).toBe('epubcfi(/6/2)');
    await page.reload();
    await expect.poll(shownIndices).toEqual([0]);
  });
});

describe('comics', () => {
  it('opens at page 1 and turns pages left to right', async () => {
    await open(hashes.pages!, PORTRAIT, FIRST);
    await expect.poll(shownIndices).toEqual([0]);
    // Natural order: p1, p2, p10.
    const src = await page.locator('.mirel-fixed-page[data-mirel-page="0"] img').getAttribute('src');
    expect(src).toMatch(/\/p1\.png$/);
    await page.keyboard.press('ArrowRight');
    await expect.poll(shownIndices).toEqual([1]);
    await expect.poll(footer).toMatch(/^2 \/ 3/);
    await page.keyboard.press('ArrowLeft');
    await expect.poll(shownIndices).toEqual([0]);
  });

  it('pairs pages in a landscape window', async () => {
    await open(hashes.pages!, LANDSCAPE, FIRST);
    await expect.poll(shownIndices).toEqual([0, 1]);
    await page.keyboard.press('ArrowRight');
    await expect.poll(shownIndices).toEqual([2]);
  });

  it('fits the width by default and the whole page on request, saved with the book', async () => {
    await open(hashes.pages!, LANDSCAPE, FIRST);
    await expect.poll(async () => (await shown()).length).toBe(2);
    await page.getByRole('button', { name: 'Comic settings' }).click();
    const dialog = page.getByRole('dialog', { name: 'Comic settings' });
    await dialog.getByRole('radio', { name: 'Single page' }).check();
    await expect.poll(shownIndices).toEqual([0]);
    const v = await view();
    // Square pages: fit-width makes them as wide as the view, so taller than it.
    await expect.poll(async () => Math.round((await shown())[0]!.width)).toBe(Math.round(v.width));
    await dialog.getByRole('radio', { name: 'Fit page' }).check();
    await expect.poll(async () => Math.round((await shown())[0]!.height)).toBe(Math.round(v.height));
    const fitted = (await shown())[0]!;
    expect(fitted.width).toBeLessThan(v.width);
    expect(Math.round(fitted.left)).toBe(Math.round((v.width - fitted.width) / 2));
    await expect
      .poll(async () => (await callFromPage<BookConfig>(page, 'library.getConfig', { hash: hashes.pages })).manga)
      .toMatchObject({ fit: 'page', spread: 'single', direction: 'auto', mode: 'paged' });
    // The background follows the setting.
    await dialog.getByRole('radio', { name: 'White' }).check();
    await expect
      .poll(() => page.evaluate(() => getComputedStyle(document.querySelector('.mirel-fixed')!).backgroundColor))
      .toBe('rgb(255, 255, 255)');
    await dialog.getByRole('button', { name: 'Close' }).click();

    // A reload keeps the book's own settings.
    await page.reload();
    await expect.poll(shownIndices).toEqual([0]);
    await expect.poll(async () => Math.round((await shown())[0]!.height)).toBe(Math.round((await view()).height));
  });

  it('reopens on the same page when the direction changes, then turns the other way', async () => {
    await open(hashes.pages!, PORTRAIT, FIRST);
    await page.keyboard.press('ArrowRight');
    await expect.poll(shownIndices).toEqual([1]);
    await page.getByRole('button', { name: 'Comic settings' }).click();
    const dialog = page.getByRole('dialog', { name: 'Comic settings' });
    await dialog.getByRole('radio', { name: 'Right to left' }).check();
    await dialog.getByRole('button', { name: 'Close' }).click();
    await expect.poll(shownIndices).toEqual([1]);
    await page.keyboard.press('ArrowLeft');
    await expect.poll(shownIndices).toEqual([2]);
    await page.keyboard.press('ArrowRight');
    await expect.poll(shownIndices).toEqual([1]);
    // Back to the default for the tests that follow (the last used values carry over to other comics).
    await page.getByRole('button', { name: 'Comic settings' }).click();
    await dialog.getByRole('radio', { name: 'Auto' }).first().check();
    await dialog.getByRole('button', { name: 'Close' }).click();
    await expect.poll(shownIndices).toEqual([1]);
  });

  it('shows every page in one centred strip in webtoon mode, and arrows do not turn pages', async () => {
    await open(hashes.pages!, LANDSCAPE, FIRST);
    await expect.poll(async () => (await shown()).length).toBeGreaterThan(0);
    await page.getByRole('button', { name: 'Comic settings' }).click();
    const dialog = page.getByRole('dialog', { name: 'Comic settings' });
    await dialog.getByRole('radio', { name: 'Webtoon' }).check();
    await dialog.getByRole('button', { name: 'Close' }).click();
    const v = await view();
    await expect.poll(async () => page.evaluate(() => document.querySelectorAll('.mirel-fixed-page').length)).toBe(3);
    const strip = await page.evaluate(() =>
      [...document.querySelectorAll<HTMLElement>('.mirel-fixed-page')].map((el) => {
        const r = el.getBoundingClientRect();
        return { index: Number(el.dataset.mirelPage), left: r.left, top: r.top, width: r.width, height: r.height };
      }),
    );
    const box = await page.evaluate(() => document.querySelector('.mirel-fixed')!.getBoundingClientRect().left);
    for (const p of strip) {
      expect(Math.round(p.width)).toBe(900);
      expect(Math.abs(p.left - box - (v.width - 900) / 2)).toBeLessThan(10); // centred (a scrollbar may take a few pixels)
    }
    const byIndex = [...strip].sort((a, b) => a.index - b.index);
    expect(byIndex[1]!.top).toBeCloseTo(byIndex[0]!.top + byIndex[0]!.height, 0);
    await expect.poll(footer).toMatch(/^1 \/ 3/);

    // Page 2 becomes current once its top reaches the middle of the view.
    const scrollTo = (y: number) =>
      page.evaluate((y) => {
        document.querySelector<HTMLElement>('.mirel-fixed-stage')!.scrollTop = y;
      }, y);
    const page2Top = byIndex[1]!.top - byIndex[0]!.top;
    await scrollTo(page2Top - v.height / 2 - 20);
    await expect.poll(footer).toMatch(/^1 \/ 3/);
    await scrollTo(page2Top - v.height / 2 + 20);
    await expect.poll(footer).toMatch(/^2 \/ 3/);

    const before = await page.evaluate(() => document.querySelector<HTMLElement>('.mirel-fixed-stage')!.scrollTop);
    await page.keyboard.press('ArrowRight');
    await page.keyboard.press('ArrowLeft');
    // Let any page turn the keys might have started land before looking.
    await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
    expect(await page.evaluate(() => document.querySelector<HTMLElement>('.mirel-fixed-stage')!.scrollTop)).toBe(
      before,
    );
    await expect.poll(footer).toMatch(/^2 \/ 3/);
    await page.getByRole('button', { name: 'Comic settings' }).click();
    await dialog.getByRole('radio', { name: 'Paged' }).check();
    await dialog.getByRole('button', { name: 'Close' }).click();
    await expect.poll(shownIndices).toEqual([1]);
  });

  it('opens a comic whose pages have mixed-case names', async () => {
    await open(hashes.comic!, PORTRAIT, FIRST);
    await expect.poll(shownIndices).toEqual([0]);
    await page.keyboard.press('ArrowRight');
    await expect.poll(shownIndices).toEqual([1]);
  });

  it('pans a zoomed page by dragging it without turning, and a new fit resets the zoom', async () => {
    await open(hashes.pages!, PORTRAIT, FIRST);
    await expect.poll(shownIndices).toEqual([0]);
    const reset = page.getByRole('button', { name: 'Reset zoom' });
    await page.getByRole('button', { name: 'Zoom in' }).click();
    await page.getByRole('button', { name: 'Zoom in' }).click();
    await expect.poll(() => reset.textContent()).toBe('156%');
    const scroll = () =>
      page.evaluate(() => {
        const el = document.querySelector<HTMLElement>('.mirel-fixed-stage')!;
        return { left: el.scrollLeft, top: el.scrollTop };
      });
    // Zooming keeps the middle of the page in the middle of the view.
    await expect.poll(async () => (await scroll()).left).toBeGreaterThan(0);
    const before = await scroll();
    const box = (await page.locator('.mirel-fixed').boundingBox())!;
    await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
    await page.mouse.down();
    await page.mouse.move(box.x + box.width / 2 - 80, box.y + box.height / 2 - 60, { steps: 5 });
    await page.mouse.up();
    const after = await scroll();
    // Dragged up and left by 80 × 60: the view moves down and right by as much (less the few pixels before a drag starts).
    expect(after.left - before.left).toBeGreaterThan(60);
    expect(after.left - before.left).toBeLessThanOrEqual(80);
    expect(after.top - before.top).toBeGreaterThan(40);
    expect(after.top - before.top).toBeLessThanOrEqual(60);
    expect(await shownIndices()).toEqual([0]); // the drag was not a tap
    await expect.poll(footer).toMatch(/^1 \/ 3/);

    await page.getByRole('button', { name: 'Comic settings' }).click();
    const dialog = page.getByRole('dialog', { name: 'Comic settings' });
    const fitPage = dialog.getByRole('radio', { name: 'Fit page' });
    const was = (await fitPage.isChecked()) ? 'Fit page' : 'Fit width';
    await dialog.getByRole('radio', { name: was === 'Fit page' ? 'Fit width' : 'Fit page' }).check();
    await expect.poll(() => reset.textContent()).toBe('100%');
    // Back to the fit the tests that follow expect.
    await dialog.getByRole('radio', { name: was }).check();
    await dialog.getByRole('button', { name: 'Close' }).click();
  });
});

describe('PDF', () => {
  it('shows each page as the core renders it with its words over it', async () => {
    await open(hashes.pdf!, PORTRAIT);
    await expect.poll(shownIndices).toEqual([0]);
    const first = page.locator('.mirel-fixed-page[data-mirel-page="0"]');
    await expect.poll(() => first.locator('img').getAttribute('src')).toMatch(/^blob:/);
    await expect.poll(() => first.locator('.mirel-pdf-text').textContent()).toContain('Hello');
    // Rendered for the pixels it covers: the image is about as wide as its box (device pixel ratio 1).
    const sizes = await first.evaluate((el) => {
      const img = el.querySelector('img')!;
      return { natural: img.naturalWidth, shown: el.getBoundingClientRect().width };
    });
    expect(sizes.natural).toBeGreaterThanOrEqual(Math.floor(sizes.shown));
    expect(sizes.natural).toBeLessThan(sizes.shown * 1.4);
    // The words are selectable text lying over the picture of them.
    const word = first.locator('.mirel-pdf-text span', { hasText: 'Hello' });
    const wordBox = (await word.boundingBox())!;
    const pageBox = (await first.boundingBox())!;
    expect(wordBox.y - pageBox.y).toBeLessThan(pageBox.height * 0.2); // near the top, where the PDF draws it
    expect(await word.evaluate((el) => getComputedStyle(el).color)).toBe('rgba(0, 0, 0, 0)');
    const selected = await word.evaluate((el) => {
      const range = document.createRange();
      range.selectNodeContents(el);
      const sel = getSelection()!;
      sel.removeAllRanges();
      sel.addRange(range);
      return sel.toString();
    });
    expect(selected).toContain('Hello');
    await page.evaluate(() => getSelection()!.removeAllRanges());

    await page.keyboard.press('ArrowRight');
    await expect.poll(shownIndices).toEqual([1]);
    await expect
      .poll(() => page.locator('.mirel-fixed-page[data-mirel-page="1"] .mirel-pdf-text').textContent())
      .toContain('Second');
  });

  it('zooms a page past the view so that it scrolls, keeps the zoom across a turn and resets to the fit', async () => {
    await open(hashes.longPdf!, PORTRAIT, FIRST);
    await expect.poll(shownIndices).toEqual([0]);
    const v = await view();
    const fitted = (await shown())[0]!;
    expect(fitted.width).toBeLessThanOrEqual(v.width + 1);
    expect(fitted.height).toBeLessThanOrEqual(v.height + 1);
    const stage = () =>
      page.evaluate(() => {
        const el = document.querySelector<HTMLElement>('.mirel-fixed-stage')!;
        return { scrollW: el.scrollWidth, clientW: el.clientWidth, scrollH: el.scrollHeight, clientH: el.clientHeight };
      });
    const zoomOut = page.getByRole('button', { name: 'Zoom out' });
    const reset = page.getByRole('button', { name: 'Reset zoom' });
    expect(await zoomOut.isDisabled()).toBe(true);

    // Two steps in, one by the toolbar and one by the keyboard: 1.25 × 1.25.
    await page.getByRole('button', { name: 'Zoom in' }).click();
    await page.keyboard.press('Control+=');
    await expect.poll(() => reset.textContent()).toBe('156%');
    await expect.poll(async () => Math.round((await shown())[0]!.width)).toBe(Math.round(fitted.width * 1.5625));
    const zoomed = (await shown())[0]!;
    expect(zoomed.width).toBeGreaterThan(v.width);
    expect(zoomed.height).toBeGreaterThan(v.height);
    const s = await stage();
    expect(s.scrollW).toBeGreaterThan(s.clientW);
    expect(s.scrollH).toBeGreaterThan(s.clientH);
    // It pans: the stage takes a scroll offset on both axes.
    const panned = await page.evaluate(() => {
      const el = document.querySelector<HTMLElement>('.mirel-fixed-stage')!;
      el.scrollLeft = 50;
      el.scrollTop = 60;
      return { left: el.scrollLeft, top: el.scrollTop };
    });
    expect(panned).toEqual({ left: 50, top: 60 });
    // The page is drawn again for its larger size.
    const first = page.locator('.mirel-fixed-page[data-mirel-page="0"] img');
    await expect
      .poll(() => first.evaluate((img: HTMLImageElement) => img.naturalWidth))
      .toBeGreaterThanOrEqual(Math.floor(zoomed.width));

    // A turn keeps the zoom and starts the new page at its top left corner.
    await page.keyboard.press('ArrowRight');
    await expect.poll(shownIndices).toEqual([1]);
    expect(Math.round((await shown())[0]!.width)).toBe(Math.round(zoomed.width));
    expect(await page.evaluate(() => document.querySelector<HTMLElement>('.mirel-fixed-stage')!.scrollLeft)).toBe(0);
    expect(await reset.textContent()).toBe('156%');

    // One step out, then back to the fit: nothing left to scroll.
    await page.keyboard.press('Control+-');
    await expect.poll(async () => Math.round((await shown())[0]!.width)).toBe(Math.round(fitted.width * 1.25));
    await page.keyboard.press('Control+0');
    await expect.poll(async () => Math.round((await shown())[0]!.width)).toBe(Math.round(fitted.width));
    await expect.poll(async () => (await stage()).scrollW).toBeLessThanOrEqual((await stage()).clientW);
    expect(await reset.textContent()).toBe('100%');
    expect(await zoomOut.isDisabled()).toBe(true);
  });

  it('loads pages near the current one and releases those far behind', async () => {
    await open(hashes.longPdf!, PORTRAIT, FIRST);
    await expect.poll(shownIndices).toEqual([0]);
    await expect.poll(() => page.locator('.mirel-fixed-page[data-mirel-page="1"]').count()).toBe(1); // the next page is ready
    // The page is shown before its picture arrives from the core.
    const firstPicture = page.locator('.mirel-fixed-page[data-mirel-page="0"] img');
    await expect.poll(() => firstPicture.getAttribute('src')).toMatch(/^blob:/);
    const firstImage = await firstPicture.getAttribute('src');
    for (let p = 1; p <= 9; p++) {
      await page.keyboard.press('ArrowRight');
      await expect.poll(shownIndices).toEqual([p]);
    }
    await expect
      .poll(() => page.locator('.mirel-fixed-page[data-mirel-page="9"] .mirel-pdf-text').textContent())
      .toContain('Page 10');
    const held = () =>
      page.evaluate(() =>
        [...document.querySelectorAll<HTMLElement>('.mirel-fixed-page')]
          .map((el) => Number(el.dataset.mirelPage))
          .sort((a, b) => a - b),
      );
    // The next page is loaded ahead, the two behind are kept for a turn back, the rest are released.
    await expect.poll(held).toEqual([7, 8, 9, 10]);
    // The released page's picture is gone with it.
    const stillThere = await page.evaluate(async (src) => {
      try {
        await fetch(src!);
        return true;
      } catch {
        return false;
      }
    }, firstImage);
    expect(stillThere).toBe(false);
  });
});
