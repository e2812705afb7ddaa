// The app lock in real Chromium against `mirel-cli serve`: a PIN set on
// "/applock" locks the next start of the interface until it is entered.
import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';

import { startMirelForFile } from './harness';

let origin: string;
let page: Page;

startMirelForFile({ viewport: { width: 1200, height: 900 } }, (mirel) => {
  ({ origin, page } = mirel);
});

async function typePin(pin: string) {
  for (const digit of pin) await page.getByRole('button', { name: digit, exact: true }).click();
}

describe('app lock over the loopback mode', () => {
  it('sets a PIN after confirming it, rejecting a mismatch first', async () => {
    await page.goto(`${origin}/applock`);
    await page.getByText('Enter a 4-digit PIN').waitFor();
    await typePin('1234');
    await page.getByText('Re-enter to confirm').waitFor();
    await typePin('1235');
    await page.getByRole('alert').filter({ hasText: 'PINs don’t match' }).waitFor();
    await typePin('1234');
    await page.getByText('Re-enter to confirm').waitFor();
    await typePin('1234');
    await expect.poll(() => new URL(page.url()).pathname).toBe('/settings');
  });

  it('locks the next start and opens only for the right PIN', async () => {
    await page.goto(`${origin}/library`);
    await page.getByRole('heading', { name: 'Locked' }).waitFor();
    // The page learns that a PIN is set, never the record it could be tried against.
    const seen = await page.evaluate(async () => ({
      snapshot: Object.keys(window.__MIREL_PREFS__ ?? {}),
      script: await (await fetch('/__mirel/host.js')).text(),
    }));
    expect(seen.snapshot).not.toContain('mirel.applock.v1');
    expect(seen.script).not.toContain('mirel.applock.v1');
    expect(seen.script).not.toContain('hashHex');
    await expect(page.getByText('Enter PIN to unlock').isVisible()).resolves.toBe(true);
    await expect(page.locator('h1.shell-title').count()).resolves.toBe(0);

    // The window's digit keys work as well as the pad.
    for (const key of '0000') await page.keyboard.press(key);
    await page.getByRole('alert').filter({ hasText: 'Incorrect PIN' }).waitFor();
    await expect(page.getByRole('heading', { name: 'Locked' }).isVisible()).resolves.toBe(true);

    await typePin('1234');
    await page.getByRole('heading', { name: 'Locked' }).waitFor({ state: 'detached' });
    await expect.poll(() => page.locator('h1.shell-title').textContent()).toBe('My Studio');
  });

  it('turns the lock off with the current PIN', async () => {
    await page.goto(`${origin}/applock`);
    await page.getByRole('heading', { name: 'Locked' }).waitFor();
    await typePin('1234');
    await page.getByRole('button', { name: 'Turn off App Lock' }).click();
    await typePin('1234');
    await expect.poll(() => new URL(page.url()).pathname).toBe('/settings');
    await page.reload();
    await expect.poll(() => page.locator('h1.shell-title').textContent()).toBe('Settings');
  });
});
