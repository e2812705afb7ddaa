// Keyboard shortcuts ("chords"): their text form as the settings record keeps
// it, their display, and matching against key events. `mod` is Command on
// Apple systems and Ctrl elsewhere.

export interface Chord {
  /** Lower-case key name as `KeyboardEvent.key` gives it ("k", "arrowleft", "?", " "). */
  key: string;
  mod: boolean;
  shift: boolean;
  alt: boolean;
}

export type KeyPlatform = 'mac' | 'other';

/** The parts of a key event that chords look at. */
export interface ChordEvent {
  key: string;
  ctrlKey: boolean;
  metaKey: boolean;
  shiftKey: boolean;
  altKey: boolean;
}

const MOD_WORDS = new Set(['mod', 'cmd', 'meta', 'ctrl', 'control']);
const ALT_WORDS = new Set(['alt', 'option', 'opt']);
const MODIFIER_KEYS = new Set(['Shift', 'Control', 'Alt', 'Meta']);

export function detectPlatform(userAgent: string): KeyPlatform {
  return /\b(mac|iphone|ipad|ipod)\b/i.test(userAgent) ? 'mac' : 'other';
}

/** Reads a chord text such as "Mod+Shift+P"; the key is empty when the text names none. */
export function parseChord(text: string): Chord {
  const parts = text
    .split('+')
    .map((p) => p.trim())
    .filter((p) => p !== '');
  const chord: Chord = { key: '', mod: false, shift: false, alt: false };
  parts.forEach((part, i) => {
    const word = part.toLowerCase();
    if (i < parts.length - 1) {
      if (MOD_WORDS.has(word)) chord.mod = true;
      else if (word === 'shift') chord.shift = true;
      else if (ALT_WORDS.has(word)) chord.alt = true;
      return;
    }
    chord.key = word === 'plus' ? '+' : word === 'space' ? ' ' : word;
  });
  return chord;
}

export function serializeChord(chord: Chord): string {
  const key = chord.key === '+' ? 'plus' : chord.key === ' ' ? 'space' : chord.key;
  return [chord.mod && 'Mod', chord.alt && 'Alt', chord.shift && 'Shift', key].filter(Boolean).join('+');
}

const KEY_LABELS: Record<string, string> = {
  arrowleft: '←',
  arrowright: '→',
  arrowup: '↑',
  arrowdown: '↓',
  enter: '↵',
  escape: 'Esc',
  backspace: '⌫',
  ' ': 'Space',
};

function keyLabel(key: string): string {
  if (key in KEY_LABELS) return KEY_LABELS[key]!;
  if ([...key].length === 1) return key.toUpperCase();
  return key.charAt(0).toUpperCase() + key.slice(1);
}

export function formatChord(chord: Chord, platform: KeyPlatform): string {
  const key = keyLabel(chord.key);
  if (platform === 'mac') {
    return `${chord.mod ? '⌘' : ''}${chord.alt ? '⌥' : ''}${chord.shift ? '⇧' : ''}${key}`;
  }
  return [chord.mod && 'Ctrl', chord.alt && 'Alt', chord.shift && 'Shift', key].filter(Boolean).join('+');
}

const modHeld = (event: ChordEvent, platform: KeyPlatform) => (platform === 'mac' ? event.metaKey : event.ctrlKey);

export const isLoneModifier = (event: Pick<ChordEvent, 'key'>) => MODIFIER_KEYS.has(event.key);

/** The chord the event forms, or null for a press of a modifier alone. */
export function chordFromEvent(event: ChordEvent, platform: KeyPlatform): Chord | null {
  if (isLoneModifier(event)) return null;
  return { key: event.key.toLowerCase(), mod: modHeld(event, platform), shift: event.shiftKey, alt: event.altKey };
}

/** An extra Shift does not prevent a match, so "?" matches however it was typed. */
export function matchesChord(event: ChordEvent, chord: Chord, platform: KeyPlatform): boolean {
  return (
    modHeld(event, platform) === chord.mod &&
    event.altKey === chord.alt &&
    (!chord.shift || event.shiftKey) &&
    event.key.toLowerCase() === chord.key
  );
}

export function chordsEqual(a: Chord | null, b: Chord | null): boolean {
  if (!a || !b) return a === b;
  return a.key === b.key && a.mod === b.mod && a.shift === b.shift && a.alt === b.alt;
}

export interface ChordBinding {
  id: string;
  chord: Chord | null;
}

/** The id of the first other binding on the same key, `mod` and `alt`; Shift is not compared. */
export function chordConflict(chord: Chord, id: string, bindings: readonly ChordBinding[]): string | null {
  for (const b of bindings) {
    if (b.id === id || !b.chord) continue;
    if (b.chord.key === chord.key && b.chord.mod === chord.mod && b.chord.alt === chord.alt) return b.id;
  }
  return null;
}

/** The chord in force for a command: the user's override when there is one, else the default. */
export function effectiveChord(
  id: string,
  defaultChord: Chord | null | undefined,
  overrides: Readonly<Record<string, string>>,
): Chord | null {
  if (!Object.prototype.hasOwnProperty.call(overrides, id)) return defaultChord ?? null;
  const text = overrides[id]!;
  if (text === '') return null;
  const chord = parseChord(text);
  return chord.key === '' ? null : chord;
}
