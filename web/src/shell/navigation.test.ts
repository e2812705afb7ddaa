import { describe, expect, it } from 'vitest';

import { activeNavHref, CLUSTERS, destVisible, NAV_SECTIONS } from './navigation';

describe('activeNavHref', () => {
  it.each([
    ['/settings/ai', '/settings'],
    ['/settings', '/settings'],
    ['/book', '/library'],
    ['/book/42', '/library'],
    ['/bookish', null],
    ['/listen', '/audiobooks'],
    ['/listen/7', '/audiobooks'],
    ['/library', '/library'],
    ['/library/books', '/library'],
    ['/libraryx', null],
    ['/opds/feed', '/opds'],
    ['/reader', null],
    ['/', null],
  ])('%j belongs to %j', (path, href) => {
    expect(activeNavHref(path)).toBe(href);
  });
});

describe('NAV_SECTIONS', () => {
  it('shows a destination when any of its modules is on', () => {
    const radio = NAV_SECTIONS[1]!.items[2]!;
    expect(radio.href).toBe('/radio');
    expect(destVisible(radio, (m) => m === 'podcasts')).toBe(true);
    expect(destVisible(radio, (m) => m === 'reading')).toBe(false);
  });

  it('clusters only known destinations', () => {
    const ids = new Set(NAV_SECTIONS.flatMap((s) => s.items.map((d) => d.id)));
    for (const list of Object.values(CLUSTERS)) for (const id of list) expect(ids.has(id)).toBe(true);
  });
});
