import { describe, expect, it } from 'vitest';

import { DEFAULT_MANGA_SETTINGS, mangaLayout, normalizeMangaSettings } from './manga-settings';

describe('comic settings', () => {
  it('takes the defaults for anything missing or unknown', () => {
    expect(normalizeMangaSettings(undefined)).toEqual(DEFAULT_MANGA_SETTINGS);
    expect(normalizeMangaSettings({ mode: 'scroll', direction: 'up', fit: 'page', translate: 'yes' })).toEqual({
      ...DEFAULT_MANGA_SETTINGS,
      fit: 'page',
    });
  });

  it('falls back to the last used values, then the defaults', () => {
    const last = normalizeMangaSettings({ direction: 'rtl', background: 'white' });
    expect(normalizeMangaSettings({ spread: 'single' }, last)).toEqual({
      ...DEFAULT_MANGA_SETTINGS,
      direction: 'rtl',
      background: 'white',
      spread: 'single',
    });
    expect(normalizeMangaSettings(null, last).direction).toBe('rtl');
  });

  it.each([
    [{ direction: 'auto' }, { dir: 'ltr' }],
    [{ direction: 'rtl' }, { dir: 'rtl' }],
    [{ spread: 'single' }, { spread: 'none' }],
    [{ spread: 'double' }, { spread: 'both' }],
    [{ spread: 'auto' }, { spread: 'auto' }],
    [{ fit: 'width' }, { zoom: 'fit-width' }],
    [{ fit: 'page' }, { zoom: 'fit-page' }],
    [{ background: 'white' }, { background: '#ffffff' }],
    [{ background: 'black' }, { background: '#000000' }],
    [{ mode: 'webtoon' }, { mode: 'webtoon' }],
  ])('lays %j out as %j', (settings, expected) => {
    expect(mangaLayout(normalizeMangaSettings(settings))).toMatchObject(expected);
  });
});
