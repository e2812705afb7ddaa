// The command palette, the keyboard layer and the tap-zone screen in real
// Chromium against `mirel-cli serve`; what they store is read back from the
// core and survives a reload.
import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';

import type { SystemSettings } from '../src/settings/settings-store';
import { callFromPage, startMirelForFile } from './harness';

let origin: string;
let page: Page;

startMirelForFile({ viewport: { width: 1200, height: 900 } }, (mirel) => {
  ({ origin, page } = mirel);
});

const storedSettings = () => callFromPage<SystemSettings>(page, 'settings.load');

const palette = () => page.getByRole('dialog', { name: 'Command palette' });

describe('shell over the loopback mode', () => {
  it('opens the palette from the header and runs a fuzzy match', async () => {
    await page.goto(`${origin}/settings`);
    await page.getByRole('button', { name: 'Open command palette' }).click();
    await palette().waitFor();
    await page.keyboard.type('gs');
    await expect(palette().getByRole('option').first().textContent()).resolves.toBe('Go to Settings');
    await page.keyboard.press('Backspace');
    await page.keyboard.press('Backspace');
    await page.keyboard.type('all books');
    await page.keyboard.press('Enter');
    await palette().waitFor({ state: 'detached' });
    await expect.poll(() => new URL(page.url()).pathname).toBe('/library/books');
    await page.keyboard.press('Control+Shift+P');
    await palette().waitFor();
    await page.keyboard.press('Escape');
    await palette().waitFor({ state: 'detached' });
  });

  it('stores a rebound shortcut and runs it after a reload', async () => {
    await page.goto(`${origin}/library`);
    await page.locator('body').click({ position: { x: 5, y: 5 } });
    await page.keyboard.press('Shift+?');
    const dialog = page.getByRole('dialog', { name: 'Keyboard shortcuts' });
    await dialog.waitFor();
    await dialog.getByRole('button', { name: 'Change shortcut: Stats', exact: true }).click();
    await page.keyboard.press('g');
    await expect.poll(async () => (await storedSettings()).customShortcuts).toEqual({ 'nav.stats': 'g' });

    await page.reload();
    await page.getByRole('button', { name: 'Open command palette' }).waitFor();
    await expect
      .poll(async () => {
        await page.keyboard.press('g');
        return new URL(page.url()).pathname;
      })
      .toBe('/stats');
  });

  it('keeps the tap zones across a reload', async () => {
    await page.goto(`${origin}/settings/gestures`);
    await page.getByRole('switch', { name: /Custom tap zones/ }).check();
    await page.getByRole('combobox', { name: 'Center', exact: true }).selectOption('bookmark');
    // The choice is written through the host; reload once it is stored.
    await expect.poll(async () => JSON.stringify(await callFromPage(page, 'prefs.getAll'))).toContain('bookmark');
    await page.reload();
    await expect(page.getByRole('combobox', { name: 'Center', exact: true }).inputValue()).resolves.toBe('bookmark');
    await expect(page.getByRole('switch', { name: /Custom tap zones/ }).isChecked()).resolves.toBe(true);
  });
});
