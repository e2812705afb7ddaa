// Switching the interface language in real Chromium against `mirel-cli serve`:
// the choice is stored in the settings record, survives a reload, and a
// right-to-left language turns the document around.
import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';

import { callFromPage, startMirelForFile } from './harness';

let origin: string;
let page: Page;

startMirelForFile({ viewport: { width: 1200, height: 900 } }, (mirel) => {
  ({ origin, page } = mirel);
});

const storedLocale = async () => (await callFromPage<Record<string, unknown>>(page, 'settings.load')).locale;
const documentLang = () => page.evaluate(() => [document.documentElement.lang, document.documentElement.dir]);
const title = () => page.locator('h1.shell-title').textContent();

async function chooseLanguage(label: string, code: string) {
  await page.getByRole('combobox', { name: label, exact: true }).selectOption(code);
}

describe('interface languages over the loopback mode', () => {
  it('switches to Arabic, right to left, and keeps it across a reload', async () => {
    await page.goto(`${origin}/settings/general`);
    await expect.poll(title).toBe('General');
    await chooseLanguage('Language', 'ar');
    await expect.poll(documentLang).toEqual(['ar', 'rtl']);
    await expect.poll(title).toBe('عام');
    await expect.poll(storedLocale).toBe('ar');

    await page.reload();
    await expect.poll(documentLang).toEqual(['ar', 'rtl']);
    await expect.poll(title).toBe('عام');
    await expect(page.getByRole('combobox', { name: 'اللغة', exact: true }).inputValue()).resolves.toBe('ar');
  });

  it('switches to German and back to English', async () => {
    await page.goto(`${origin}/settings/general`);
    await expect.poll(title).toBe('عام');
    await chooseLanguage('اللغة', 'de');
    await expect.poll(documentLang).toEqual(['de', 'ltr']);
    await expect.poll(title).toBe('Allgemein');
    await expect.poll(storedLocale).toBe('de');

    await chooseLanguage('Sprache', 'en');
    await expect.poll(documentLang).toEqual(['en', 'ltr']);
    await expect.poll(title).toBe('General');
    await expect.poll(storedLocale).toBe('en');

    await page.reload();
    await expect.poll(title).toBe('General');
    await expect(documentLang()).resolves.toEqual(['en', 'ltr']);
  });

  it('"Switch language" in the command palette moves between English and Chinese', async () => {
    await page.goto(`${origin}/settings`);
    await page.getByRole('button', { name: 'Open command palette' }).click();
    const palette = page.getByRole('dialog', { name: 'Command palette' });
    await palette.waitFor();
    await page.keyboard.type('Switch language');
    await page.keyboard.press('Enter');
    await expect.poll(documentLang).toEqual(['zh', 'ltr']);
    await expect.poll(title).toBe('设置');
    await expect.poll(storedLocale).toBe('zh');

    await page.reload();
    await expect.poll(title).toBe('设置');
    await callFromPage(page, 'settings.update', { partial: { locale: 'en' } });
  });
});
