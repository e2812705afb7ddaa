import { describe, expect, it } from 'vitest';

import {
  chordConflict,
  chordFromEvent,
  chordsEqual,
  detectPlatform,
  effectiveChord,
  formatChord,
  matchesChord,
  parseChord,
  serializeChord,
  type Chord,
  type ChordEvent,
} from './chords';

const c = (key: string, flags: Partial<Omit<Chord, 'key'>> = {}): Chord => ({
  key,
  mod: false,
  shift: false,
  alt: false,
  ...flags,
});
const ev = (key: string, flags: Partial<Omit<ChordEvent, 'key'>> = {}): ChordEvent => ({
  key,
  ctrlKey: false,
  metaKey: false,
  shiftKey: false,
  altKey: false,
  ...flags,
});

describe('parseChord / serializeChord', () => {
  it.each([
    ['Mod+Shift+P', c('p', { mod: true, shift: true }), 'Mod+Shift+p'],
    ['ctrl + alt + K', c('k', { mod: true, alt: true }), 'Mod+Alt+k'],
    ['CMD+Option+plus', c('+', { mod: true, alt: true }), 'Mod+Alt+plus'],
    ['Meta+opt+Shift+space', c(' ', { mod: true, alt: true, shift: true }), 'Mod+Alt+Shift+space'],
    ['Control+ArrowLeft', c('arrowleft', { mod: true }), 'Mod+arrowleft'],
    ['?', c('?'), '?'],
    ['++q', c('q'), 'q'],
    ['', c(''), ''],
  ])('%j', (text, chord, serialized) => {
    expect(parseChord(text)).toEqual(chord);
    expect(serializeChord(chord)).toBe(serialized);
    expect(parseChord(serializeChord(chord))).toEqual(chord);
  });
});

describe('formatChord', () => {
  it.each([
    [c('p', { mod: true, shift: true }), '⌘⇧P', 'Ctrl+Shift+P'],
    [c('k', { mod: true, alt: true, shift: true }), '⌘⌥⇧K', 'Ctrl+Alt+Shift+K'],
    [c('arrowleft'), '←', '←'],
    [c('arrowright'), '→', '→'],
    [c('arrowup'), '↑', '↑'],
    [c('arrowdown'), '↓', '↓'],
    [c('enter'), '↵', '↵'],
    [c('escape'), 'Esc', 'Esc'],
    [c('backspace'), '⌫', '⌫'],
    [c(' ', { alt: true }), '⌥Space', 'Alt+Space'],
    [c('f5'), 'F5', 'F5'],
    [c('?'), '?', '?'],
  ])('%j', (chord, mac, other) => {
    expect(formatChord(chord, 'mac')).toBe(mac);
    expect(formatChord(chord, 'other')).toBe(other);
  });
});

describe('detectPlatform', () => {
  it.each([
    ['Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7)', 'mac'],
    ['Mozilla/5.0 (iPhone; CPU iPhone OS 17_0 like Mac OS X)', 'mac'],
    ['Mozilla/5.0 (iPad; CPU OS 17_0)', 'mac'],
    ['something ipod', 'mac'],
    ['Mozilla/5.0 (X11; Linux x86_64)', 'other'],
    ['Mozilla/5.0 (Windows NT 10.0; Win64; x64) Machine', 'other'],
  ])('%j', (ua, platform) => {
    expect(detectPlatform(ua)).toBe(platform);
  });
});

describe('chordFromEvent / matchesChord', () => {
  it('ignores a lone modifier', () => {
    for (const key of ['Shift', 'Control', 'Alt', 'Meta']) expect(chordFromEvent(ev(key), 'other')).toBeNull();
  });

  it('takes mod from Command on Apple systems and from Ctrl elsewhere', () => {
    expect(chordFromEvent(ev('P', { metaKey: true, shiftKey: true }), 'mac')).toEqual(
      c('p', { mod: true, shift: true }),
    );
    expect(chordFromEvent(ev('p', { metaKey: true }), 'other')).toEqual(c('p'));
    expect(chordFromEvent(ev('p', { ctrlKey: true, altKey: true }), 'other')).toEqual(c('p', { mod: true, alt: true }));
  });

  it.each([
    [ev('?', { shiftKey: true }), c('?'), true],
    [ev('?'), c('?'), true],
    [ev('n', { shiftKey: true }), c('n'), true],
    [ev('n'), c('n', { shift: true }), false],
    [ev('N', { shiftKey: true }), c('n', { shift: true }), true],
    [ev('n', { ctrlKey: true }), c('n'), false],
    [ev('n', { altKey: true }), c('n'), false],
    [ev('p', { ctrlKey: true, shiftKey: true }), c('p', { mod: true, shift: true }), true],
    [ev('p', { metaKey: true, shiftKey: true }), c('p', { mod: true, shift: true }), false],
    [ev('m'), c('n'), false],
  ])('%j against %j', (event, chord, expected) => {
    expect(matchesChord(event, chord, 'other')).toBe(expected);
  });

  it('uses Command for mod on Apple systems', () => {
    expect(matchesChord(ev('p', { metaKey: true, shiftKey: true }), c('p', { mod: true, shift: true }), 'mac')).toBe(
      true,
    );
    expect(matchesChord(ev('p', { ctrlKey: true, shiftKey: true }), c('p', { mod: true, shift: true }), 'mac')).toBe(
      false,
    );
  });
});

describe('chordsEqual / chordConflict / effectiveChord', () => {
  it('compares every flag', () => {
    expect(chordsEqual(c('n'), c('n'))).toBe(true);
    expect(chordsEqual(c('n'), c('n', { shift: true }))).toBe(false);
    expect(chordsEqual(null, null)).toBe(true);
    expect(chordsEqual(c('n'), null)).toBe(false);
  });

  const bindings = [
    { id: 'reader.nextReadingWord', chord: c('n') },
    { id: 'reader.prevReadingWord', chord: c('p') },
    { id: 'nav.library', chord: null },
    { id: 'palette', chord: c('p', { mod: true, shift: true }) },
  ];

  it('finds the other binding on the same key, ignoring Shift', () => {
    expect(chordConflict(c('n', { shift: true }), 'reader.prevReadingWord', bindings)).toBe('reader.nextReadingWord');
    expect(chordConflict(c('p', { mod: true }), 'x', bindings)).toBe('palette');
    expect(chordConflict(c('p'), 'reader.prevReadingWord', bindings)).toBeNull();
    expect(chordConflict(c('q'), 'reader.prevReadingWord', bindings)).toBeNull();
    expect(chordConflict(c('n', { alt: true }), 'x', bindings)).toBeNull();
  });

  it('prefers the override, and an empty override means none', () => {
    expect(effectiveChord('a', c('n'), {})).toEqual(c('n'));
    expect(effectiveChord('a', undefined, {})).toBeNull();
    expect(effectiveChord('a', c('n'), { a: '' })).toBeNull();
    expect(effectiveChord('a', c('n'), { a: 'Shift+Q' })).toEqual(c('q', { shift: true }));
    expect(effectiveChord('a', c('n'), { a: ' + ' })).toBeNull();
    expect(effectiveChord('toString', null, {})).toBeNull();
  });
});
