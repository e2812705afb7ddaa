import { describe, expect, it } from 'vitest';

import { EAGER_CATALOG, groupLoaders, loadAreas, loadCatalog } from './catalogues';
import { LOCALES } from './locales';

describe('loading catalogues', () => {
  it('has English and Simplified Chinese in the bundle', () => {
    expect(EAGER_CATALOG.en?.['statsSettings.booksN']).toBeDefined();
    expect(EAGER_CATALOG.zh?.['welcome.title']).toBe('欢迎使用 Mirel');
    expect(Object.keys(EAGER_CATALOG).sort()).toEqual(['en', 'zh']);
  });

  it('loads every other language on demand', async () => {
    for (const locale of LOCALES) {
      const table = await loadCatalog(locale);
      expect(table['brand.name'], locale).toBe('Mirel');
    }
    expect((await loadCatalog('de'))['applock.incorrect']).toBe('Falsche PIN');
  });

  it('groups the areas by language and skips files that are not languages', () => {
    const load = () => Promise.resolve({});
    const grouped = groupLoaders({
      './catalogues/shell/de.json': load,
      './catalogues/vocab/de.json': load,
      './catalogues/shell/zh-Hant.json': load,
      './catalogues/shell/xx.json': load,
    });
    expect(grouped.get('de')).toHaveLength(2);
    expect(grouped.get('zh-Hant')).toHaveLength(1);
    expect(grouped.has('xx')).toBe(false);
  });

  it('merges areas, keeps only texts, and leaves out an area that fails', async () => {
    const table = await loadAreas([
      () => Promise.resolve({ 'a.one': 'eins', 'a.bad': 3 }),
      () => Promise.reject(new Error('network')),
      () => Promise.resolve(['not', 'a', 'table']),
      () => Promise.resolve({ 'b.two': 'zwei' }),
    ]);
    expect(table).toEqual({ 'a.one': 'eins', 'b.two': 'zwei' });
  });

  it('fails when no area of a language loads', async () => {
    await expect(loadAreas([() => Promise.reject(new Error('offline'))])).rejects.toThrow('offline');
  });
});
