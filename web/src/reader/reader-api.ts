// The reader's calls to the core: opening a stored book, its per-book
// configuration, saving where the reader is, and the text work the engine
// leaves to the core (in-book search, script detection, shown titles).

import { invoke } from '../host/ipc';
import { displayTitle } from '../import/api';
import { bookFromJson, type EngineBook } from './engine/book';
import type { TextMatch, TextMatcher } from './engine/search';
import type { ScriptDetector } from './engine/section-hook';

export interface BookConfig {
  bookHash: string;
  updatedAt?: number;
  location?: string;
  progress?: [number, number];
  booknotes?: BookNote[];
  [field: string]: unknown;
}

export interface BookNote {
  type?: string;
  cfi?: string;
  style?: string;
  color?: string;
  text?: string;
  note?: string;
  deletedAt?: number | null;
}

export interface OpenedBook {
  book: EngineBook;
  title: string;
}

/** The book object of a stored book, with its sections on the book route. */
export async function openStoredBook(hash: string): Promise<OpenedBook> {
  const json = (await invoke<Record<string, unknown> | null>('books.open', { hash })) ?? {};
  const base = typeof json.baseUrl === 'string' ? json.baseUrl : `/__mirel/book/${encodeURIComponent(hash)}/`;
  const book = bookFromJson(json, base);
  const metadata = json.metadata as Record<string, unknown> | null | undefined;
  const title = typeof metadata?.title === 'string' ? metadata.title : '';
  return { book, title };
}

export async function loadBookConfig(hash: string): Promise<BookConfig> {
  const stored = await invoke<BookConfig | null>('library.getConfig', { hash });
  return stored && typeof stored === 'object'
    ? { ...stored, bookHash: hash }
    : { bookHash: hash, updatedAt: Date.now() };
}

/** Merges `patch` into the stored configuration in one transaction of the core, and stamps it. */
export async function updateBookConfig(hash: string, patch: Partial<BookConfig>, now = Date.now()): Promise<void> {
  await invoke('library.updateConfig', { hash, patch: { ...patch, updatedAt: now } });
}

/** Saves a reading position to the configuration and the book record. */
export async function saveReadingPosition(
  hash: string,
  cfi: string,
  progress: [number, number],
  now = Date.now(),
): Promise<void> {
  await updateBookConfig(hash, { location: cfi, progress }, now);
  const book = await invoke<Record<string, unknown> | null>('library.getBook', { hash });
  if (book && typeof book === 'object') {
    await invoke('library.putBook', { book: { ...book, progress, updatedAt: now } });
  }
}

/** The highlights to draw: notes with a CFI that are neither bookmarks nor deleted. */
export function drawableNotes(config: BookConfig): { cfi: string; style?: string; color?: string }[] {
  return (Array.isArray(config.booknotes) ? config.booknotes : [])
    .filter((n) => n && typeof n.cfi === 'string' && n.type !== 'bookmark' && !n.deletedAt)
    .map((n) => ({ cfi: n.cfi!, ...(n.style ? { style: n.style } : {}), ...(n.color ? { color: n.color } : {}) }));
}

/** The core's in-book search, as the engine's matcher: UTF-16 offsets in `text` and an excerpt each. */
export const coreTextMatcher: TextMatcher = (text, query, options) =>
  invoke<TextMatch[]>('lang.searchSection', {
    text,
    query,
    lang: options.locale ?? '',
    matchCase: options.matchCase ?? false,
    wholeWords: options.matchWholeWords ?? false,
  });

/** The core's script detection, as the engine's guess for sections that name no language or direction. */
export const coreScriptDetector: ScriptDetector = (text) =>
  invoke<{ script: string; dir: 'ltr' | 'rtl'; lang?: string }>('lang.detectScript', { text }).then((guess) => ({
    dir: guess.dir,
    ...(guess.lang ? { lang: guess.lang } : {}),
  }));

/**
 * The title the reader shows: the book's own, else the one it was stored
 * under, each without a book-file extension; "" when neither has one.
 */
export async function shownTitle(hash: string, ownTitle: string): Promise<string> {
  const own = await displayTitle(ownTitle);
  if (own) return own;
  const record = await invoke<{ title?: unknown } | null>('library.getBook', { hash });
  return typeof record?.title === 'string' ? displayTitle(record.title) : '';
}
