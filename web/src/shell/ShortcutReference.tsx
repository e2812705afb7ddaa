// The shortcut reference: every command's shortcut by section, with the
// rebindable ones changed by pressing the new keys.

import { useEffect, useMemo, useRef, useState, type KeyboardEvent } from 'react';

import { useI18n } from '../i18n/I18nProvider';
import { loadSettings, updateSettings } from '../settings/settings-store';
import {
  chordConflict,
  chordFromEvent,
  effectiveChord,
  formatChord,
  parseChord,
  serializeChord,
  type Chord,
  type ChordBinding,
  type KeyPlatform,
} from './chords';
import { allCommands, type Command, type CommandSection } from './commands';
import type { ReaderActions } from './reader-commands';
import { keepTabInside } from './focus-trap';

type Overrides = Readonly<Record<string, string>>;

interface Entry {
  id: string;
  titleKey: string;
  section: CommandSection;
  chord: Chord | null;
  fixed: boolean;
}

const SECTIONS: readonly CommandSection[] = ['general', 'navigation', 'reading'];

// The shortcuts no one can rebind; the reader handles the arrows itself.
const fixed = (id: string, titleKey: string, section: CommandSection, chord: string): Entry => ({
  id,
  titleKey,
  section,
  chord: parseChord(chord),
  fixed: true,
});

const FIXED: readonly Entry[] = [
  fixed('fixed.palette', 'shell.openCommandPalette', 'general', 'Mod+Shift+P'),
  fixed('fixed.prevPage', 'reader.prevPage', 'reading', 'ArrowLeft'),
  fixed('fixed.nextPage', 'reader.nextPage', 'reading', 'ArrowRight'),
  // Pages of comics, PDFs and fixed-layout books.
  fixed('fixed.zoomIn', 'reader.zoomIn', 'reading', 'Mod+='),
  fixed('fixed.zoomOut', 'reader.zoomOut', 'reading', 'Mod+-'),
  fixed('fixed.zoomReset', 'reader.zoomReset', 'reading', 'Mod+0'),
];

const noop = () => {};
// A reader that supports everything, so the reader's commands are listed and
// their default shortcuts count as taken even while no reader is open.
const EVERY_READER_ACTION: ReaderActions = {
  fontSizeStep: noop,
  toggleReadAloud: noop,
  readAloudSupported: true,
  wordCursorSupported: true,
  stepReadingWord: noop,
  lookUpReadingWord: noop,
  translateReadingWord: noop,
  highlightReadingWord: noop,
};

/** Every rebindable command, whatever the modules and whether a reader is open. */
export function rebindableCommands(): Command[] {
  return allCommands({ navigate: noop, openShortcuts: noop, toggleLanguage: noop, reader: EVERY_READER_ACTION });
}

/** What pressing `chord` for `id` does: the conflicting entry's id, or null when it may be saved. */
export function rebindConflict(id: string, chord: Chord, entries: readonly Entry[]): string | null {
  const bindings: ChordBinding[] = entries.map((e) => ({ id: e.id, chord: e.chord }));
  return chordConflict(chord, id, bindings);
}

export function shortcutEntries(commands: readonly Command[], overrides: Overrides): Entry[] {
  const rebindable = commands.map((c) => ({
    id: c.id,
    titleKey: c.titleKey,
    section: c.section,
    chord: effectiveChord(c.id, c.chord, overrides),
    fixed: false,
  }));
  return [...FIXED, ...rebindable];
}

export interface ShortcutReferenceProps {
  overrides: Overrides;
  platform: KeyPlatform;
  onOverridesChange: (next: Overrides) => void;
  onClose: () => void;
}

export function ShortcutReference({ overrides, platform, onOverridesChange, onClose }: ShortcutReferenceProps) {
  const { t } = useI18n();
  const [search, setSearch] = useState('');
  const [recording, setRecording] = useState<string | null>(null);
  const [conflict, setConflict] = useState<{ id: string; title: string } | null>(null);
  const dialogRef = useRef<HTMLDivElement>(null);
  const searchRef = useRef<HTMLInputElement>(null);

  useEffect(() => searchRef.current?.focus(), []);

  const commands = useMemo(() => rebindableCommands(), []);
  const entries = useMemo(() => shortcutEntries(commands, overrides), [commands, overrides]);
  const needle = search.toLowerCase();
  const shown = entries.filter((e) => t(e.titleKey).toLowerCase().includes(needle));

  const save = (id: string, text: string | null) => {
    loadSettings()
      .then((record) => {
        const stored = record.customShortcuts;
        const kept: Overrides =
          stored && typeof stored === 'object' && !Array.isArray(stored) ? (stored as Overrides) : {};
        const next: Record<string, string> =
          text === null
            ? Object.fromEntries(Object.entries(kept).filter(([key]) => key !== id))
            : { ...kept, [id]: text };
        onOverridesChange(next);
        return updateSettings({ customShortcuts: next });
      })
      .catch(() => {
        // Kept on screen; the next load shows what was stored.
      });
  };

  const onRecordKey = (entry: Entry, event: KeyboardEvent) => {
    event.preventDefault();
    event.stopPropagation();
    if (event.key === 'Escape') {
      setRecording(null);
      return;
    }
    if (event.key === 'Backspace' || event.key === 'Delete') {
      setRecording(null);
      setConflict(null);
      save(entry.id, '');
      return;
    }
    const chord = chordFromEvent(event, platform);
    if (!chord) return;
    const other = rebindConflict(entry.id, chord, entries);
    if (other) {
      const taken = entries.find((e) => e.id === other)!;
      setConflict({ id: entry.id, title: t(taken.titleKey) });
      return;
    }
    setRecording(null);
    setConflict(null);
    save(entry.id, serializeChord(chord));
  };

  const onDialogKey = (event: KeyboardEvent) => {
    if (event.key === 'Escape') {
      event.preventDefault();
      onClose();
    } else {
      keepTabInside(event, dialogRef.current, 'input, button');
    }
  };

  return (
    <div className="palette-backdrop" onMouseDown={(e) => e.target === e.currentTarget && onClose()}>
      <div
        ref={dialogRef}
        className="shortcuts"
        role="dialog"
        aria-modal="true"
        aria-label={t('general.shortcuts')}
        onKeyDown={onDialogKey}
      >
        <h2>{t('general.shortcuts')}</h2>
        <input
          ref={searchRef}
          type="search"
          placeholder={t('shortcuts.search')}
          aria-label={t('shortcuts.search')}
          value={search}
          onChange={(e) => setSearch(e.target.value)}
        />
        {shown.length === 0 && <p>{t('palette.noMatches')}</p>}
        {SECTIONS.map((section) => {
          const items = shown.filter((e) => e.section === section);
          if (items.length === 0) return null;
          return (
            <section key={section} aria-label={t(`shortcuts.section.${section}`)}>
              <h3>{t(`shortcuts.section.${section}`)}</h3>
              <ul>
                {items.map((entry) => {
                  const label = entry.chord ? formatChord(entry.chord, platform) : t('shortcuts.notSet');
                  return (
                    <li key={entry.id} className="shortcut-entry">
                      <span className="shortcut-title">{t(entry.titleKey)}</span>
                      {entry.fixed ? (
                        <kbd>{label}</kbd>
                      ) : (
                        <button
                          type="button"
                          title={t('shortcuts.change')}
                          aria-label={`${t('shortcuts.change')}: ${t(entry.titleKey)}`}
                          onClick={() => {
                            setConflict(null);
                            setRecording(entry.id);
                          }}
                          onKeyDown={recording === entry.id ? (e) => onRecordKey(entry, e) : undefined}
                          onBlur={() => recording === entry.id && setRecording(null)}
                        >
                          {recording === entry.id ? t('shortcuts.recording') : <kbd>{label}</kbd>}
                        </button>
                      )}
                      {recording === entry.id && <small>{t('shortcuts.recordingHint')}</small>}
                      {conflict?.id === entry.id && (
                        <span role="alert">{t('shortcuts.conflict', { title: conflict.title })}</span>
                      )}
                      {!entry.fixed && Object.prototype.hasOwnProperty.call(overrides, entry.id) && (
                        <button type="button" onClick={() => save(entry.id, null)}>
                          {t('shortcuts.reset')}
                        </button>
                      )}
                    </li>
                  );
                })}
              </ul>
            </section>
          );
        })}
      </div>
    </div>
  );
}
