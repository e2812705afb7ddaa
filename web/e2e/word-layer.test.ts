// Language learning in the reader over `mirel-cli serve`: new words are
// coloured in the book's own frame, a tap looks the word up (and is recorded
// while passive capture is on), marking it known repaints it everywhere and
// moves the known share.
import type { Frame, Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';

import { callFromPage, importTextBook, startMirelForFile } from './harness';

let origin: string;
let page: Page;
let hash: string;

const TEXT = 'The cat sat on the mat. The dog ran home.\n\nA cat is a small animal.';

startMirelForFile({ viewport: { width: 1000, height: 700 } }, async (mirel) => {
  ({ origin, page } = mirel);
  hash = await importTextBook(page, 'cats.txt', TEXT);
  await callFromPage(page, 'settings.update', { partial: { passiveCapture: true } });
});

async function bookFrame(): Promise<Frame> {
  await expect
    .poll(() => page.frames().some((f) => f.url().includes(`/__mirel/book/${hash}/`) && f.url().includes('.xhtml')))
    .toBe(true);
  return page.frames().find((f) => f.url().includes(`/__mirel/book/${hash}/`) && f.url().includes('.xhtml'))!;
}

/** Texts of the ranges painted under a highlight name in the frame's own registry. */
function painted(frame: Frame, name: string): Promise<string[]> {
  return frame.evaluate((n) => {
    const highlight = (CSS as unknown as { highlights: Map<string, Set<AbstractRange>> }).highlights.get(n);
    return highlight
      ? [...highlight].map((r) => (r.startContainer as Text).data.slice(r.startOffset, r.endOffset))
      : [];
  }, name);
}

/** Clicks the first occurrence of `word` in the frame. */
async function tapWord(frame: Frame, word: string) {
  const box = await frame.evaluate((w) => {
    const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
    for (let n = walker.nextNode(); n; n = walker.nextNode()) {
      const at = (n as Text).data.indexOf(w);
      if (at < 0) continue;
      const range = document.createRange();
      range.setStart(n, at + 1);
      range.setEnd(n, at + 2);
      const r = range.getBoundingClientRect();
      return { x: r.left + r.width / 2, y: r.top + r.height / 2 };
    }
    return null;
  }, word);
  const frameBox = await (await frame.frameElement()).boundingBox();
  await page.mouse.click(frameBox!.x + box!.x, frameBox!.y + box!.y);
}

describe('language learning in the reader', () => {
  it('colours new words, looks a tapped word up, and repaints after marking it known', async () => {
    await page.goto(`${origin}/reader?book=${hash}`);
    await page.getByRole('button', { name: 'Language learning' }).click();
    const frame = await bookFrame();
    await expect.poll(() => painted(frame, 'mirel-vocab-new')).toContain('cat');

    await tapWord(frame, 'cat');
    const panel = page.getByRole('dialog', { name: 'Look up: cat' });
    await panel.waitFor();
    await panel.getByRole('button', { name: 'Known' }).click();
    await expect.poll(() => painted(frame, 'mirel-vocab-new')).not.toContain('cat');
    await expect.poll(() => page.locator('.reader-footer').textContent()).toMatch(/\d+% known/);

    const lookups = await callFromPage<{ headword?: string; sentence?: string }[]>(page, 'vocab.allLookups');
    expect(lookups.some((l) => JSON.stringify(l).includes('cat'))).toBe(true);
    const states = await callFromPage<Record<string, number>>(page, 'vocab.stateCounts', { lang: 'en' });
    expect(states.known).toBe(1);
  });

  it('saves a tapped word as cards that can be reviewed the same day', async () => {
    const frame = await bookFrame();
    await tapWord(frame, 'dog');
    const panel = page.getByRole('dialog', { name: 'Look up: dog' });
    await panel.waitFor();
    await panel.getByRole('button', { name: '＋ Save card' }).click();
    await panel.getByRole('button', { name: '✓ Saved' }).waitFor();

    await page.goto(`${origin}/review`);
    await page.getByRole('button', { name: 'Start review' }).click();
    await page.getByRole('button', { name: 'Show answer' }).click();
    const good = page.getByRole('button', { name: /Good/ });
    // A new card answered Good comes back in days, not minutes.
    await expect.poll(() => good.textContent()).toMatch(/\dd$/);
    await good.click();
  });

  it('steps a keyboard word cursor through the text and looks the word up', async () => {
    await page.goto(`${origin}/reader?book=${hash}`);
    const frame = await bookFrame();
    await expect.poll(() => painted(frame, 'mirel-vocab-new')).toContain('sat');
    const selected = () => frame.evaluate(() => document.getSelection()?.toString() ?? '');
    await page.keyboard.press('n');
    await expect.poll(selected).toBe('The');
    await page.keyboard.press('n');
    await expect.poll(selected).toBe('cat');
    await page.keyboard.press('n');
    await page.keyboard.press('p');
    await expect.poll(selected).toBe('cat');
    await page.keyboard.press('d');
    await page.getByRole('dialog', { name: 'Look up: cat' }).waitFor();
  });

  it('keeps the colouring switched on for the book after a reload', async () => {
    await page.goto(`${origin}/reader?book=${hash}`);
    await page.reload();
    const frame = await bookFrame();
    await expect.poll(() => painted(frame, 'mirel-vocab-new')).toContain('sat');
    expect(await painted(frame, 'mirel-vocab-new')).not.toContain('cat');
  });
});
