// The library's core commands as typed calls.

import { invoke } from '../host/ipc';
import { openBookHref } from '../reader/reader-link';

export interface BookRecord {
  hash: string;
  format?: string;
  title?: string;
  titleSort?: string;
  author?: string;
  translator?: string;
  illustrator?: string;
  narrator?: string;
  primaryLanguage?: string;
  publisher?: string;
  description?: string;
  identifier?: string;
  tags?: string[];
  groupName?: string;
  seriesIndex?: number;
  publishedAt?: number;
  createdAt?: number;
  updatedAt?: number;
  readingStatus?: ReadingStatus;
  progress?: [number, number];
  finishedAt?: number;
  coverImageUrl?: string;
  [field: string]: unknown;
}

export type ReadingStatus = 'unread' | 'reading' | 'finished';
export type BookType = 'book' | 'pdf' | 'audio';

export interface ShelfItem {
  book: BookRecord;
  percent: number | null;
  status: ReadingStatus;
  type: BookType;
  gradient: { from: string; to: string };
}

export interface ShelfGroup {
  key: string;
  label: string;
  books: ShelfItem[];
}

export interface LibraryViewSettings {
  sortKey: string;
  sortOrder: 'asc' | 'desc';
  groupBy: string;
  viewMode: 'grid' | 'list';
  columns: number;
  coverFit: 'crop' | 'fit';
}

/** What the view menu offers; the core owns the defaults and limits it resolves settings with. */
export interface LibraryViewOptions {
  defaults: LibraryViewSettings;
  sortKeys: string[];
  groupModes: string[];
  columnsMin: number;
  columnsMax: number;
}

export const loadViewOptions = () => invoke<LibraryViewOptions>('library.viewOptions');

export interface ShelfFilter {
  status?: string;
  type?: string;
  collection?: string;
  query?: string;
}

export interface Shelf {
  settings: LibraryViewSettings;
  total: number;
  count: number;
  types: BookType[];
  hasSeries: boolean;
  companions: string[];
  continueReading: ShelfItem[];
  groups: ShelfGroup[];
}

export interface Collection {
  id: string;
  name: string;
  bookHashes: string[];
  createdAt: number;
}

export interface BookDetail extends ShelfItem {
  rating: number | null;
  review: string | null;
  collections: { id: string; name: string; count: number; contains: boolean }[];
  fileSize: number | null;
  size: string | null;
}

export interface IndexMeta {
  bookHash: string;
  status: 'indexed' | 'empty' | 'error';
  chunkCount: number;
  title: string;
  error?: string;
}

export interface SearchStatus {
  indexing: {
    state: 'idle' | 'running' | 'done' | 'cancelled' | 'failed';
    done: number;
    total: number;
    error: string | null;
  };
  indexed: number;
  total: number;
  missing: number;
  books: IndexMeta[];
}

export interface SearchHit {
  key: string;
  cfi: string | null;
  sectionIndex: number;
  chapterTitle: string | null;
  page: number;
  /** Absent until asked for with searchExcerpts (the answer carries only each book's first hits' excerpts). */
  excerpt?: SearchExcerpt | null;
}

export interface SearchExcerpt {
  before: string;
  match: string;
  after: string;
}

export interface BookHits {
  bookHash: string;
  title: string;
  hitCount: number;
  hits: SearchHit[];
}

export const loadShelf = (settings: unknown, filter: ShelfFilter, locale: string) =>
  invoke<Shelf>('library.view', { settings: settings ?? null, filter, locale });
export const loadCollections = () => invoke<Collection[]>('library.collections');
export const removeBooks = (hashes: string[]) =>
  invoke<{ removed: number; failed: number }>('library.removeBooks', { hashes });
export const removeBook = (hash: string) => invoke<null>('library.removeBook', { hash });
export const loadBookDetail = (hash: string) => invoke<BookDetail>('library.bookDetail', { hash });
export const setReadingStatus = (hash: string, status: ReadingStatus) =>
  invoke<{ book: BookRecord; completed: boolean }>('library.setReadingStatus', { hash, status });
export const setRating = (hash: string, rating: number | null) => invoke('library.setRating', { hash, rating });
export const setReview = (hash: string, text: string) => invoke('library.setReview', { hash, text });
export const createCollection = (name: string, hash?: string) =>
  invoke<Collection[]>('library.createCollection', hash ? { name, hash } : { name });
export const toggleInCollection = (id: string, hash: string) =>
  invoke<Collection[]>('library.toggleInCollection', { id, hash });
export const matchOnline = (hash: string) => invoke<{ matched: boolean }>('library.matchOnline', { hash });
export const loadCover = (hash: string) => invoke<Uint8Array | null>('library.getBookCover', { hash });
export const searchStatus = () => invoke<SearchStatus>('library.searchStatus');
export const buildSearchIndex = () => invoke<{ started: boolean }>('library.buildSearchIndex');
export const cancelSearchIndex = () => invoke('library.cancelSearchIndex');
export const clearSearchIndex = () => invoke('library.clearSearchIndex');
export const searchLibrary = (query: string, scope: string[], sort: string) =>
  invoke<{ books: BookHits[] }>('library.search', { query, scope, sort, excerpts: FIRST_HITS });
export const searchExcerpts = (query: string, keys: string[]) =>
  invoke<Record<string, SearchExcerpt | null>>('library.searchExcerpts', { query, keys });
/** Hits of a book shown before "Show more"; their excerpts come with the results. */
export const FIRST_HITS = 4;

/** Where a book opens: the reader, or the listening screen for an audiobook. */
export function openHref(book: BookRecord): string {
  return openBookHref(book.hash, book.format === 'AUDIO');
}

export const detailHref = (hash: string) => `/book?hash=${encodeURIComponent(hash)}`;
