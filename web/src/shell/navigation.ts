// The primary destinations and the modules each needs: a destination exists
// only while at least one of its modules is on.

import type { ModuleId } from '../settings/settings-store';
import type { PrimaryId } from './AppShell';

export type { ModuleId };

export interface PrimaryDestination {
  id: PrimaryId;
  labelKey: string;
  href: string;
  modules: readonly ModuleId[];
}

export const PRIMARY: readonly PrimaryDestination[] = [
  { id: 'library', labelKey: 'nav.library', href: '/library', modules: ['reading'] },
  { id: 'listen', labelKey: 'primary.listen', href: '/audiobooks', modules: ['audiobooks', 'podcasts'] },
  {
    id: 'discover',
    labelKey: 'primary.discover',
    href: '/opds',
    modules: ['sources', 'news', 'academic', 'manga'],
  },
  { id: 'learn', labelKey: 'primary.learn', href: '/review', modules: ['language-learning', 'study'] },
  { id: 'stats', labelKey: 'nav.stats', href: '/stats', modules: ['reading'] },
  { id: 'social', labelKey: 'nav.social', href: '/clubs', modules: ['social'] },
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
