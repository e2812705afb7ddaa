// The settings screens in real Chromium against `mirel-cli serve`: module
// switches, the workspace choice, learning languages and the stats export,
// each stored by the core and still there after a reload.
import { readFileSync } from 'node:fs';

import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';

import type { SystemSettings } from '../src/settings/settings-store';
import { callFromPage, startMirelForFile } from './harness';

let origin: string;
let page: Page;

// Narrow, so that the bottom navigation bar shows.
startMirelForFile({ acceptDownloads: true, viewport: { width: 600, height: 900 } }, (mirel) => {
  ({ origin, page } = mirel);
});

// The stored record, asked from the page: a change is written after it shows.
const storedSettings = () => callFromPage<SystemSettings>(page, 'settings.load');

const bottomBar = () => page.getByRole('navigation', { name: 'Primary navigation' });
const moduleSwitch = (label: string) => page.getByRole('switch', { name: label, exact: true });

describe('settings over the loopback mode', () => {
  it('stores a module switch and filters the navigation by it', async () => {
    await page.goto(`${origin}/settings/modules`);
    await expect(page.getByRole('heading', { level: 1 }).textContent()).resolves.toBe('Feature modules');
    await moduleSwitch('Audiobooks').and(page.locator(':enabled')).waitFor();
    await expect(page.getByRole('switch').count()).resolves.toBe(10);
    await expect(bottomBar().getByRole('link', { name: 'Listen' }).isVisible()).resolves.toBe(true);

    await moduleSwitch('Audiobooks').uncheck();
    await moduleSwitch('Podcasts').uncheck();
    await bottomBar().getByRole('link', { name: 'Listen' }).waitFor({ state: 'detached' });
    await expect
      .poll(async () => (await storedSettings()).modules.enabledModules)
      .toEqual(['reading', 'language-learning', 'manga', 'news', 'study', 'academic', 'social', 'sources', 'rsvp']);

    await page.reload();
    // The defaults show first, then the stored modules.
    const shown = () =>
      Promise.all(['Audiobooks', 'Podcasts', 'Manga'].map((label) => moduleSwitch(label).isChecked()));
    await expect.poll(shown).toEqual([false, false, true]);
    await expect
      .poll(() => bottomBar().getByRole('link').allTextContents())
      .toEqual(['My Studio', 'Discover', 'Learn', 'Clubs']);
  });

  it('applies a workspace profile chosen on the onboarding screen', async () => {
    await page.goto(`${origin}/onboarding`);
    await page.getByText('Choose your workspace').waitFor();
    await page.getByRole('button', { name: /Student/ }).click();
    await page.waitForURL(`${origin}/library`);
    await bottomBar().getByRole('link', { name: 'Learn' }).waitFor();
    await expect.poll(() => bottomBar().getByRole('link').allTextContents()).toEqual(['My Studio', 'Learn']);

    await page.goto(`${origin}/settings/general`);
    await page.getByRole('link', { name: /Workspace\s*Student/ }).waitFor();
    await page.goto(`${origin}/onboarding`);
    await page.getByRole('button', { name: /Student/, pressed: true }).waitFor();
  });

  it('adds a learning language with a daily goal that stays after a reload', async () => {
    await page.goto(`${origin}/settings/learning`);
    await page.getByText('No languages yet. Add one below to start tracking goals.').waitFor();
    const add = page.getByLabel('Add a language');
    await add.and(page.locator(':enabled')).waitFor();
    await add.selectOption({ label: 'Japanese' });
    const card = page.getByRole('listitem', { name: 'Japanese' });
    await card.waitFor();
    await card.getByLabel('Daily review goal').selectOption({ label: '10/day' });
    await card.getByLabel('Proficiency target').selectOption({ label: 'JLPT N3' });
    await expect
      .poll(async () => (await storedSettings()).learningLanguages)
      .toMatchObject([{ targetLang: 'ja', dailyGoal: 10, proficiencyGoal: { scheme: 'JLPT', level: 'N3' } }]);

    await page.reload();
    const reloaded = page.getByRole('listitem', { name: 'Japanese' });
    await reloaded.waitFor();
    // The levels arrive once the language's scheme is known.
    await expect.poll(() => reloaded.getByLabel('Daily review goal').inputValue()).toBe('10');
    await expect.poll(() => reloaded.getByLabel('Proficiency target').inputValue()).toBe('N3');
    // A language in the list is no longer offered.
    await expect(page.getByLabel('Add a language').locator('option', { hasText: 'Japanese' }).count()).resolves.toBe(0);
  });

  it('exports the reading stats as a JSON download', async () => {
    await page.goto(`${origin}/settings/stats`);
    await page.getByRole('button', { name: 'Export JSON' }).waitFor();
    const [download] = await Promise.all([
      page.waitForEvent('download'),
      page.getByRole('button', { name: 'Export JSON' }).click(),
    ]);
    expect(download.suggestedFilename()).toBe('mirel-reading-stats.json');
    const text = readFileSync(await download.path(), 'utf8');
    expect(text).toBe('{\n  "version": 1,\n  "sessions": []\n}');
  });
});
