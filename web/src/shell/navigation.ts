// The primary destinations and the modules each needs: a destination exists
// only while at least one of its modules is on.

import type { ModuleId } from '../settings/settings-store';

export type { ModuleId };

export type PrimaryId = 'library' | 'listen' | 'discover' | 'learn' | 'stats' | 'social';

export interface PrimaryDestination {
  id: PrimaryId;
  labelKey: string;
  icon: string;
  href: string;
  modules: readonly ModuleId[];
}

export const PRIMARY: readonly PrimaryDestination[] = [
  { id: 'library', labelKey: 'nav.library', icon: 'bookOpen', href: '/library', modules: ['reading'] },
  {
    id: 'listen',
    labelKey: 'primary.listen',
    icon: 'headphonesLine',
    href: '/audiobooks',
    modules: ['audiobooks', 'podcasts'],
  },
  {
    id: 'discover',
    labelKey: 'primary.discover',
    icon: 'compass',
    href: '/opds',
    modules: ['sources', 'news', 'academic', 'manga'],
  },
  { id: 'learn', labelKey: 'primary.learn', icon: 'gradCap', href: '/review', modules: ['language-learning', 'study'] },
  { id: 'stats', labelKey: 'nav.stats', icon: 'barChart', href: '/stats', modules: ['reading'] },
  { id: 'social', labelKey: 'nav.social', icon: 'usersLine', href: '/clubs', modules: ['social'] },
];

export type ModuleEnabled = (module: ModuleId) => boolean;

/** True when any of the destination's modules is enabled. */
export function destVisible(dest: { modules: readonly ModuleId[] }, enabled: ModuleEnabled): boolean {
  return dest.modules.some(enabled);
}

/** The destinations of the narrow-window bottom bar: visible primaries but "stats". */
export function bottomBarDestinations(enabled: ModuleEnabled): PrimaryDestination[] {
  return PRIMARY.filter((d) => d.id !== 'stats' && destVisible(d, enabled));
}

/** A navigation destination: its own route and the modules of which one must be on. */
export interface NavDestination {
  /** The command id that goes there. */
  id: string;
  href: string;
  labelKey: string;
  icon: string;
  modules: readonly ModuleId[];
}

export type NavSectionId = 'Library' | 'Listen' | 'Discover' | 'Learn' | 'Community';

export interface NavSection {
  id: NavSectionId;
  labelKey: string;
  items: readonly NavDestination[];
}

const dest = (id: string, href: string, icon: string, modules: readonly ModuleId[]): NavDestination => ({
  id,
  href,
  labelKey: id,
  icon,
  modules,
});

export const NAV_SECTIONS: readonly NavSection[] = [
  {
    id: 'Library',
    labelKey: 'group.library',
    items: [
      dest('nav.library', '/library', 'bookOpen', ['reading']),
      dest('nav.notebook', '/notebook', 'notebookLines', ['reading']),
      dest('nav.stats', '/stats', 'barChart', ['reading']),
    ],
  },
  {
    id: 'Listen',
    labelKey: 'group.listen',
    items: [
      dest('nav.audiobooks', '/audiobooks', 'headphonesLine', ['audiobooks']),
      dest('nav.podcasts', '/podcasts', 'podcast', ['podcasts']),
      dest('nav.radio', '/radio', 'radioWaves', ['audiobooks', 'podcasts']),
    ],
  },
  {
    id: 'Discover',
    labelKey: 'group.discover',
    items: [
      dest('nav.discover', '/opds', 'compass', ['sources']),
      dest('nav.news', '/news', 'newspaper', ['news']),
      dest('nav.comics', '/comics', 'columns', ['manga']),
      dest('nav.papers', '/papers', 'fileLines', ['academic']),
      dest('nav.send', '/send', 'paperPlane', ['sources']),
    ],
  },
  {
    id: 'Learn',
    labelKey: 'group.learn',
    items: [
      dest('nav.review', '/review', 'history', ['language-learning']),
      dest('nav.study', '/study', 'gradCap', ['study']),
      dest('nav.video', '/video', 'videoCamera', ['language-learning']),
      dest('nav.ask', '/ask', 'sparkles', ['reading']),
      dest('nav.learn', '/profile', 'userLine', ['language-learning']),
    ],
  },
  {
    id: 'Community',
    labelKey: 'group.community',
    items: [dest('nav.social', '/clubs', 'usersLine', ['social']), dest('nav.chat', '/chat', 'chatBubble', ['social'])],
  },
];

/** The destinations grouped under a primary one, by command id. */
export const CLUSTERS: Readonly<Record<'listen' | 'discover' | 'learn' | 'community', readonly string[]>> = {
  listen: ['nav.audiobooks', 'nav.podcasts', 'nav.radio'],
  discover: ['nav.discover', 'nav.news', 'nav.comics', 'nav.papers', 'nav.send'],
  learn: ['nav.review', 'nav.study', 'nav.video', 'nav.ask', 'nav.notebook', 'nav.stats', 'nav.learn'],
  community: ['nav.social', 'nav.chat'],
};

const NAV_HREFS: readonly string[] = [...NAV_SECTIONS.flatMap((s) => s.items.map((d) => d.href)), '/settings'];

const under = (path: string, route: string) => path === route || path.startsWith(`${route}/`);

/** The destination route that `path` belongs to, or null. */
export function activeNavHref(path: string): string | null {
  if (under(path, '/book')) return '/library';
  if (under(path, '/listen')) return '/audiobooks';
  let best: string | null = null;
  for (const href of NAV_HREFS) {
    if (under(path, href) && (best === null || href.length > best.length)) best = href;
  }
  return best;
}
