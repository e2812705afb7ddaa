// Full-text search over every indexed book: building and clearing the
// index (on a core thread, polled while it runs), scope chips, results per
// book with excerpts that open the reader at the hit.

import { useCallback, useEffect, useRef, useState } from 'react';
import { Link } from 'react-router';

import { useI18n } from '../i18n/I18nProvider';
import { useSyncedSetting } from '../settings/useSyncedSetting';
import { AppShell } from '../shell/AppShell';
import {
  FIRST_HITS,
  buildSearchIndex,
  cancelSearchIndex,
  clearSearchIndex,
  searchExcerpts,
  searchLibrary,
  searchStatus,
  type BookHits,
  type SearchExcerpt,
  type SearchHit,
  type SearchStatus,
} from './api';
import { useLibraryChange } from './useLibraryChange';
import './library.css';
import { readerHref } from '../reader/reader-link';

const DEBOUNCE_MS = 500;
const POLL_MS = 500;
const MAX_KEPT = 500;

const shortTitle = (title: string, hash: string) => title || hash.slice(0, 8);

export function hitHref(hash: string, hit: SearchHit): string {
  return readerHref(hash, hit.cfi);
}

export function SearchScreen() {
  const { t } = useI18n();
  const [sort, setSort] = useSyncedSetting('librarySearchSort');
  const [status, setStatus] = useState<SearchStatus | null>(null);
  const [statusFailed, setStatusFailed] = useState(false);
  const [buildFailed, setBuildFailed] = useState(false);
  const [query, setQuery] = useState('');
  const [scope, setScope] = useState('');
  const [results, setResults] = useState<{ query: string; books: BookHits[] } | null>(null);
  const [searchFailed, setSearchFailed] = useState(false);
  const generation = useRef(0);

  // Answers can arrive out of order (commands run side by side): only the
  // latest request's may set the status, or a stale "not running" answer
  // would stop the polling of a build that is under way.
  const statusRequest = useRef(0);
  const refreshStatus = useCallback(() => {
    const mine = ++statusRequest.current;
    searchStatus().then(
      (s) => {
        if (mine !== statusRequest.current) return;
        setStatus(s);
        setStatusFailed(false);
      },
      () => {
        if (mine === statusRequest.current) setStatusFailed(true);
      },
    );
  }, []);
  useEffect(refreshStatus, [refreshStatus]);
  useLibraryChange(refreshStatus);

  const running = status?.indexing.state === 'running';
  useEffect(() => {
    if (!running) return;
    const timer = window.setInterval(refreshStatus, POLL_MS);
    return () => window.clearInterval(timer);
  }, [running, refreshStatus]);

  const indexedCount = status?.indexed ?? 0;
  useEffect(() => {
    const mine = ++generation.current;
    if (!query.trim()) {
      setResults(null);
      return;
    }
    const timer = window.setTimeout(() => {
      searchLibrary(query, scope ? [scope] : [], sort ?? 'relevance').then(
        (r) => {
          if (mine !== generation.current) return;
          setResults({ query, books: r.books });
          setSearchFailed(false);
        },
        () => {
          if (mine === generation.current) setSearchFailed(true);
        },
      );
    }, DEBOUNCE_MS);
    return () => window.clearTimeout(timer);
    // A finished build adds books to search: searching again picks them up.
  }, [query, scope, sort, indexedCount]);

  const build = () => {
    setBuildFailed(false);
    buildSearchIndex().then(refreshStatus, () => setBuildFailed(true));
  };
  const clear = () => {
    clearSearchIndex().then(refreshStatus, refreshStatus);
  };

  const indexedBooks = (status?.books ?? [])
    .filter((b) => b.status === 'indexed')
    .map((b) => ({ hash: b.bookHash, title: shortTitle(b.title, b.bookHash) }))
    .sort((a, b) => a.title.localeCompare(b.title));

  return (
    <AppShell active="library" title={t('nav.search')} width="wide">
      <input
        type="search"
        className="library-search library-search--wide"
        autoFocus
        placeholder={t('librarySearch.placeholder')}
        aria-label={t('librarySearch.placeholder')}
        value={query}
        onChange={(e) => setQuery(e.target.value)}
      />
      <div className="search-status">
        {statusFailed && <p role="alert">{t('librarySearch.failed')}</p>}
        {status && (
          <p>
            {running
              ? t('librarySearch.indexing', { done: status.indexing.done, total: status.indexing.total })
              : t('librarySearch.status', { indexed: status.indexed, total: status.total })}
          </p>
        )}
        {status && !running && status.missing > 0 && (
          <button type="button" onClick={build}>
            {t('librarySearch.build')}
          </button>
        )}
        {running && (
          <button type="button" onClick={() => void cancelSearchIndex().then(refreshStatus, refreshStatus)}>
            {t('library.cancel')}
          </button>
        )}
        {status && !running && status.books.length > 0 && (
          <button type="button" onClick={clear}>
            {t('librarySearch.clear')}
          </button>
        )}
        {buildFailed && <p role="alert">{t('librarySearch.buildFailed')}</p>}
      </div>
      {indexedBooks.length > 1 && (
        <div className="library-chips" role="group" aria-label={t('librarySearch.scope')}>
          {[{ hash: '', title: t('librarySearch.allBooks') }, ...indexedBooks].map((b) => (
            <button
              key={b.hash}
              type="button"
              className="chip"
              aria-pressed={scope === b.hash}
              onClick={() => setScope(b.hash)}
            >
              {b.title}
            </button>
          ))}
        </div>
      )}
      <div className="library-chips" role="group" aria-label={t('librarySearch.sort')}>
        {(['relevance', 'reading'] as const).map((s) => (
          <button
            key={s}
            type="button"
            className="chip"
            aria-pressed={(sort ?? 'relevance') === s}
            onClick={() => setSort(s)}
          >
            {t(`librarySearch.sort.${s}`)}
          </button>
        ))}
      </div>
      {searchFailed && <p role="alert">{t('librarySearch.failed')}</p>}
      {results?.books.length === 0 && <p>{t('librarySearch.noResults')}</p>}
      {results?.books.map((book) => (
        <BookResult key={book.bookHash} book={book} query={results.query} />
      ))}
    </AppShell>
  );
}

function BookResult({ book, query }: { book: BookHits; query: string }) {
  const { t } = useI18n();
  const [expanded, setExpanded] = useState(false);
  // Excerpts of the hits past the first few, fetched when they are first shown.
  const [later, setLater] = useState<Record<string, SearchExcerpt | null>>({});
  const shown = expanded ? book.hits : book.hits.slice(0, FIRST_HITS);
  const more = book.hits.length - FIRST_HITS;
  useEffect(() => {
    const missing = (expanded ? book.hits : book.hits.slice(0, FIRST_HITS))
      .filter((h) => h.excerpt === undefined && !(h.key in later))
      .map((h) => h.key);
    if (missing.length === 0) return;
    let current = true;
    const fallback = () => Object.fromEntries(missing.map((k) => [k, null]));
    searchExcerpts(query, missing).then(
      (found) => current && setLater((prev) => ({ ...prev, ...fallback(), ...found })),
      () => current && setLater((prev) => ({ ...prev, ...fallback() })),
    );
    return () => {
      current = false;
    };
  }, [expanded, book.hits, later, query]);
  return (
    <section className="search-book">
      <h3>
        {shortTitle(book.title, book.bookHash)}{' '}
        <span className="library-group-count">{t('librarySearch.hits', { n: book.hitCount })}</span>
      </h3>
      <ol className="search-hits">
        {shown.map((hit) => (
          <li key={hit.key}>
            <Link to={hitHref(book.bookHash, hit)} className="search-hit">
              {hit.chapterTitle && <span className="search-chapter">{hit.chapterTitle}</span>}
              <HitExcerpt excerpt={hit.excerpt !== undefined ? hit.excerpt : later[hit.key]} page={hit.page} />
            </Link>
          </li>
        ))}
      </ol>
      {more > 0 && (
        <button type="button" onClick={() => setExpanded(!expanded)}>
          {expanded ? t('librarySearch.showLess') : t('librarySearch.showMore', { n: more })}
        </button>
      )}
      {book.hitCount > MAX_KEPT && (
        <p className="search-truncated">
          {t('librarySearch.truncated', { total: book.hitCount, shown: book.hits.length })}
        </p>
      )}
    </section>
  );
}

function HitExcerpt({ excerpt, page }: { excerpt: SearchExcerpt | null | undefined; page: number }) {
  const { t } = useI18n();
  // Still on its way: an empty line keeps the list from jumping.
  if (excerpt === undefined) return <span className="search-excerpt" aria-busy="true" />;
  if (excerpt === null) return <span className="search-excerpt">{t('librarySearch.openAtPage', { page })}</span>;
  return (
    <span className="search-excerpt">
      {excerpt.before}
      <mark>{excerpt.match}</mark>
      {excerpt.after}
    </span>
  );
}
