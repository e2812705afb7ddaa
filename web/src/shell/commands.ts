// The command list shared by the palette and the keyboard layer, in its fixed
// order, and the filter that keeps the commands of the enabled modules.

import type { ModuleId } from '../settings/settings-store';
import { parseChord, type Chord } from './chords';
import { NAV_SECTIONS } from './navigation';
import type { ReaderActions } from './reader-commands';

export type CommandSection = 'general' | 'navigation' | 'reading';
export type CommandGroup = 'Library' | 'Listen' | 'Discover' | 'Learn' | 'Community' | 'Settings' | 'Reading';

export const GROUP_ORDER: readonly CommandGroup[] = [
  'Library',
  'Listen',
  'Discover',
  'Learn',
  'Community',
  'Settings',
  'Reading',
];

export const GROUP_LABEL_KEYS: Readonly<Record<CommandGroup, string>> = {
  Library: 'group.library',
  Listen: 'group.listen',
  Discover: 'group.discover',
  Learn: 'group.learn',
  Community: 'group.community',
  Settings: 'group.settings',
  Reading: 'group.reading',
};

export interface Command {
  id: string;
  titleKey: string;
  section: CommandSection;
  group: CommandGroup;
  icon: string;
  href?: string;
  /** The command exists only while one of these is on. */
  modules?: readonly ModuleId[];
  /** The default shortcut. */
  chord?: Chord;
  run: () => void;
}

/** What commands act on. */
export interface CommandContext {
  navigate: (href: string) => void;
  openShortcuts: () => void;
  toggleLanguage: () => void;
  reader: ReaderActions | null;
}

// The settings commands after "nav.settings"; each goes to "/settings/<name>".
const SETTINGS_SCREENS: readonly { name: string; icon: string; modules?: readonly ModuleId[] }[] = [
  { name: 'Account', icon: 'userLine' },
  { name: 'General', icon: 'settings' },
  { name: 'Privacy', icon: 'shield' },
  { name: 'Modules', icon: 'grid' },
  { name: 'Ai', icon: 'sparkles' },
  { name: 'Dictionary', icon: 'book' },
  { name: 'Content', icon: 'fileLines' },
  { name: 'Gestures', icon: 'hand' },
  { name: 'Vocabulary', icon: 'cards', modules: ['language-learning'] },
  { name: 'Learning', icon: 'gradCap', modules: ['language-learning'] },
  { name: 'Srs', icon: 'cards', modules: ['language-learning'] },
  { name: 'Stats', icon: 'barChart' },
  { name: 'Storage', icon: 'cloud' },
  { name: 'Sync', icon: 'sync' },
];

/** Every command, whatever the modules; the reader's only while one is registered. */
export function allCommands(ctx: CommandContext): Command[] {
  const nav = (
    id: string,
    href: string,
    group: CommandGroup,
    icon: string,
    modules?: readonly ModuleId[],
  ): Command => ({
    id,
    titleKey: id,
    section: 'navigation',
    group,
    icon,
    href,
    modules,
    run: () => ctx.navigate(href),
  });

  const list: Command[] = NAV_SECTIONS.flatMap((section) =>
    section.items.map((d) => nav(d.id, d.href, section.id, d.icon, d.modules)),
  );
  list.push(
    nav('nav.libraryBooks', '/library/books', 'Library', 'books'),
    nav('nav.search', '/search', 'Library', 'search'),
    nav('nav.lookups', '/lookups', 'Learn', 'history', ['language-learning']),
    nav('nav.settings', '/settings', 'Settings', 'settings'),
  );
  const settingsAt = (name: string) => `/settings/${name.toLowerCase()}`;
  for (const s of SETTINGS_SCREENS) {
    list.push(nav(`nav.settings${s.name}`, settingsAt(s.name), 'Settings', s.icon, s.modules));
  }
  list.push(
    nav('nav.e2ee', '/e2ee', 'Settings', 'lock'),
    nav('nav.applock', '/applock', 'Settings', 'lock'),
    nav('nav.settingsIntegrations', settingsAt('Integrations'), 'Settings', 'plug'),
    {
      id: 'general.shortcuts',
      titleKey: 'general.shortcuts',
      section: 'general',
      group: 'Settings',
      icon: 'keyboard',
      chord: parseChord('?'),
      run: ctx.openShortcuts,
    },
    {
      id: 'general.toggleLanguage',
      titleKey: 'general.toggleLanguage',
      section: 'general',
      group: 'Settings',
      icon: 'globe',
      run: ctx.toggleLanguage,
    },
  );

  const reader = ctx.reader;
  if (!reader) return list;
  const reading = (id: string, icon: string, run: () => void, chord?: string): Command => ({
    id,
    titleKey: id,
    section: 'reading',
    group: 'Reading',
    icon,
    chord: chord ? parseChord(chord) : undefined,
    run,
  });
  list.push(
    reading('reader.fontIncrease', 'textPlus', () => reader.fontSizeStep(1)),
    reading('reader.fontDecrease', 'textMinus', () => reader.fontSizeStep(-1)),
  );
  if (reader.readAloudSupported) {
    list.push(reading('reader.toggleReadAloud', 'speaker', () => reader.toggleReadAloud()));
  }
  if (reader.wordCursorSupported) {
    list.push(
      reading('reader.nextReadingWord', 'arrowRight', () => reader.stepReadingWord(1), 'n'),
      reading('reader.prevReadingWord', 'arrowLeft', () => reader.stepReadingWord(-1), 'p'),
      reading('reader.lookUpReadingWord', 'search', () => reader.lookUpReadingWord(), 'd'),
      reading('reader.translateReadingWord', 'languages', () => reader.translateReadingWord(), 't'),
      reading('reader.highlightReadingWord', 'highlighter', () => reader.highlightReadingWord(), 'h'),
    );
  }
  return list;
}

/** The commands whose modules are on, in command order. */
export function visibleCommands(commands: readonly Command[], enabled: (m: ModuleId) => boolean): Command[] {
  return commands.filter((c) => !c.modules || c.modules.some(enabled));
}
