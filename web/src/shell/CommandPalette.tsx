// The command palette: a text field over a grouped list of commands, or over
// the fuzzy matches once something is typed.

import { useEffect, useMemo, useRef, useState, type KeyboardEvent, type ReactNode } from 'react';

import { useI18n } from '../i18n/I18nProvider';
import { Icon } from './Icon';
import { matchesChord, type KeyPlatform } from './chords';
import { GROUP_LABEL_KEYS, GROUP_ORDER, type Command } from './commands';
import { fuzzyFilter } from './fuzzy';

export const PALETTE_CHORD = { key: 'p', mod: true, shift: true, alt: false };

export interface CommandPaletteProps {
  commands: readonly Command[];
  /** The route of the current screen's destination, or null. */
  activeHref: string | null;
  platform: KeyPlatform;
  onClose: () => void;
}

interface Row {
  command: Command;
  title: string;
  positions: number[];
}

function emphasise(title: string, positions: readonly number[]): ReactNode {
  if (positions.length === 0) return title;
  const marked = new Set(positions);
  const parts: ReactNode[] = [];
  let i = 0;
  while (i < title.length) {
    const on = marked.has(i);
    let j = i;
    while (j < title.length && marked.has(j) === on) j++;
    const text = title.slice(i, j);
    parts.push(on ? <mark key={i}>{text}</mark> : text);
    i = j;
  }
  return parts;
}

export function CommandPalette({ commands, activeHref, platform, onClose }: CommandPaletteProps) {
  const { t } = useI18n();
  const [query, setQuery] = useState('');
  const [selected, setSelected] = useState(0);
  const inputRef = useRef<HTMLInputElement>(null);

  useEffect(() => inputRef.current?.focus(), []);

  const titled = useMemo(() => commands.map((command) => ({ command, title: t(command.titleKey) })), [commands, t]);
  const searching = query.trim() !== '';

  // Grouped rows keep the group order; the flat index drives the selection.
  const groups = useMemo(() => {
    if (searching) return null;
    return GROUP_ORDER.map((group) => ({
      group,
      rows: titled.filter((r) => r.command.group === group).map((r) => ({ ...r, positions: [] as number[] })),
    })).filter((g) => g.rows.length > 0);
  }, [searching, titled]);

  const rows: Row[] = useMemo(() => {
    if (groups) return groups.flatMap((g) => g.rows);
    return fuzzyFilter(query, titled, (r) => r.title).map((m) => ({ ...m.item, positions: m.positions }));
  }, [groups, query, titled]);

  const run = (row: Row | undefined) => {
    if (!row) return;
    onClose();
    row.command.run();
  };

  const onKeyDown = (event: KeyboardEvent) => {
    if (matchesChord(event, PALETTE_CHORD, platform) || event.key === 'Escape') {
      event.preventDefault();
      event.stopPropagation();
      onClose();
      return;
    }
    if (event.key === 'Tab') {
      event.preventDefault();
      return;
    }
    if (rows.length === 0) return;
    if (event.key === 'ArrowDown') {
      event.preventDefault();
      setSelected((s) => (s + 1) % rows.length);
    } else if (event.key === 'ArrowUp') {
      event.preventDefault();
      setSelected((s) => (s - 1 + rows.length) % rows.length);
    } else if (event.key === 'Enter') {
      event.preventDefault();
      run(rows[selected]);
    }
  };

  const renderRow = (row: Row, index: number) => (
    <li
      key={row.command.id}
      id={`palette-${row.command.id}`}
      role="option"
      aria-selected={index === selected}
      className="palette-row"
      data-current={row.command.href != null && row.command.href === activeHref ? 'true' : undefined}
      onMouseEnter={() => setSelected(index)}
      onClick={() => run(row)}
    >
      <Icon name={row.command.icon} size={18} />
      <span>{emphasise(row.title, row.positions)}</span>
    </li>
  );

  let index = 0;
  return (
    <div className="palette-backdrop" onMouseDown={(e) => e.target === e.currentTarget && onClose()}>
      <div className="palette" role="dialog" aria-modal="true" aria-label={t('palette.title')} onKeyDown={onKeyDown}>
        <input
          ref={inputRef}
          className="palette-input"
          type="text"
          role="combobox"
          aria-expanded="true"
          aria-controls="palette-list"
          aria-activedescendant={rows[selected] ? `palette-${rows[selected].command.id}` : undefined}
          placeholder={t('palette.placeholder')}
          aria-label={t('palette.placeholder')}
          value={query}
          onChange={(e) => {
            setQuery(e.target.value);
            setSelected(0);
          }}
        />
        {rows.length === 0 ? (
          <p className="palette-empty">{t('palette.noMatches')}</p>
        ) : groups ? (
          <div id="palette-list" role="listbox" className="palette-groups">
            {groups.map((g) => (
              <section
                key={g.group}
                className={`palette-group palette-group--${g.group.toLowerCase()}`}
                aria-label={t(GROUP_LABEL_KEYS[g.group])}
              >
                <h2 className="palette-group-title">{t(GROUP_LABEL_KEYS[g.group])}</h2>
                <ul role="group">{g.rows.map((row) => renderRow(row, index++))}</ul>
              </section>
            ))}
          </div>
        ) : (
          <ul id="palette-list" role="listbox" className="palette-results">
            {rows.map((row, i) => renderRow(row, i))}
          </ul>
        )}
      </div>
    </div>
  );
}
