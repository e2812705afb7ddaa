// The window-wide keyboard layer: one key listener that toggles the command
// palette and runs the command whose shortcut was pressed, with the user's
// overrides loaded at start and after every completed sync.

import { useCallback, useEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import { useLocation, useNavigate } from 'react-router';

import { useI18n } from '../i18n/I18nProvider';
import { useModuleSettings } from '../settings/ModuleSettingsProvider';
import { loadSettings } from '../settings/settings-store';
import { useLastSyncAt } from '../settings/sync-status';
import { OPEN_COMMAND_PALETTE_EVENT } from './AppShell';
import { detectPlatform, effectiveChord, isLoneModifier, matchesChord, type KeyPlatform } from './chords';
import { CommandPalette, PALETTE_CHORD } from './CommandPalette';
import { allCommands, visibleCommands, type Command } from './commands';
import { activeNavHref } from './navigation';
import { useReaderActions } from './reader-commands';
import { ShortcutReference } from './ShortcutReference';

export type Overrides = Readonly<Record<string, string>>;

function isTextEntry(target: EventTarget | null): boolean {
  if (!(target instanceof HTMLElement)) return false;
  if (target.isContentEditable) return true;
  return (
    target instanceof HTMLInputElement || target instanceof HTMLTextAreaElement || target instanceof HTMLSelectElement
  );
}

function readOverrides(record: Record<string, unknown>): Overrides {
  const value = record.customShortcuts;
  // The core has already kept only well-formed entries.
  return value && typeof value === 'object' && !Array.isArray(value) ? (value as Overrides) : {};
}

export function KeyboardLayer({ children, platform: given }: { children: ReactNode; platform?: KeyPlatform }) {
  const { locale, setLocale } = useI18n();
  const navigate = useNavigate();
  const location = useLocation();
  const { isModuleEnabled } = useModuleSettings();
  const reader = useReaderActions();
  const [paletteOpen, setPaletteOpen] = useState(false);
  const [shortcutsOpen, setShortcutsOpen] = useState(false);
  const [overrides, setOverrides] = useState<Overrides>({});
  const platform = useMemo(
    () => given ?? detectPlatform(typeof navigator !== 'undefined' ? navigator.userAgent : ''),
    [given],
  );

  const lastSyncAt = useLastSyncAt();
  useEffect(() => {
    let current = true;
    loadSettings().then(
      (record) => current && setOverrides(readOverrides(record)),
      () => {},
    );
    return () => {
      current = false;
    };
  }, [lastSyncAt]);

  const every = useMemo(
    () =>
      allCommands({
        navigate: (href: string) => void navigate(href),
        openShortcuts: () => setShortcutsOpen(true),
        toggleLanguage: () => setLocale(locale === 'en' ? 'zh' : 'en'),
        reader,
      }),
    [navigate, locale, setLocale, reader],
  );
  const commands = useMemo(() => visibleCommands(every, isModuleEnabled), [every, isModuleEnabled]);

  // The listener is added once; it reads the latest state through this ref.
  const latest = useRef({ commands, overrides, platform, blocked: false });
  latest.current = { commands, overrides, platform, blocked: shortcutsOpen };

  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (event.defaultPrevented || isLoneModifier(event) || isTextEntry(event.target)) return;
      const { commands: list, overrides: over, platform: p, blocked } = latest.current;
      if (matchesChord(event, PALETTE_CHORD, p)) {
        event.preventDefault();
        setPaletteOpen((open) => !open);
        return;
      }
      if (blocked) return;
      const hit = list.find((c: Command) => {
        const chord = effectiveChord(c.id, c.chord, over);
        return chord != null && matchesChord(event, chord, p);
      });
      if (!hit) return;
      event.preventDefault();
      hit.run();
    };
    const onOpen = () => setPaletteOpen(true);
    window.addEventListener('keydown', onKey);
    window.addEventListener(OPEN_COMMAND_PALETTE_EVENT, onOpen);
    return () => {
      window.removeEventListener('keydown', onKey);
      window.removeEventListener(OPEN_COMMAND_PALETTE_EVENT, onOpen);
    };
  }, []);

  const closePalette = useCallback(() => setPaletteOpen(false), []);

  return (
    <>
      {children}
      {paletteOpen && (
        <CommandPalette
          commands={commands}
          activeHref={activeNavHref(location.pathname)}
          platform={platform}
          onClose={closePalette}
        />
      )}
      {shortcutsOpen && (
        <ShortcutReference
          overrides={overrides}
          platform={platform}
          onOverridesChange={setOverrides}
          onClose={() => setShortcutsOpen(false)}
        />
      )}
    </>
  );
}
