// A book's page ("/book?hash="): cover over a blurred backdrop, rating,
// reading status, progress, metadata, collections, review and removal.

import { useCallback, useEffect, useState, type KeyboardEvent } from 'react';
import { Link, useNavigate, useSearchParams } from 'react-router';

import { useI18n } from '../i18n/I18nProvider';
import { AppShell } from '../shell/AppShell';
import {
  createCollection,
  loadBookDetail,
  matchOnline,
  openHref,
  removeBook,
  setRating,
  setReadingStatus,
  setReview,
  toggleInCollection,
  type BookDetail,
  type ReadingStatus,
} from './api';
import { BookCover, forgetCovers } from './BookCover';
import { ConfirmDialog } from './ConfirmDialog';
import { useLibraryChange } from './useLibraryChange';
import './library.css';

type Match = 'idle' | 'running' | 'matched' | 'none' | 'unconfigured';
const MATCH_TEXT: Record<Exclude<Match, 'idle'>, string> = {
  running: 'bookdetail.matching',
  matched: 'bookdetail.matched',
  none: 'bookdetail.noMatch',
  unconfigured: 'bookdetail.matchNotConfigured',
};

type Load = { state: 'loading' } | { state: 'missing' } | { state: 'failed' } | { state: 'ready'; detail: BookDetail };

const STATUSES: ReadingStatus[] = ['unread', 'reading', 'finished'];

export function BookScreen() {
  const { t, locale } = useI18n();
  const navigate = useNavigate();
  const [params] = useSearchParams();
  const hash = params.get('hash') ?? '';
  const [load, setLoad] = useState<Load>({ state: 'loading' });
  const [review, setReviewText] = useState('');
  const [reviewError, setReviewError] = useState(false);
  const [completed, setCompleted] = useState(false);
  const [confirming, setConfirming] = useState(false);
  const [adding, setAdding] = useState(false);
  const [newName, setNewName] = useState('');
  const [match, setMatch] = useState<Match>('idle');
  const [coverVersion, setCoverVersion] = useState(0);

  const reload = useCallback(() => {
    if (!hash) {
      setLoad({ state: 'missing' });
      return;
    }
    loadBookDetail(hash).then(
      (detail) => {
        setLoad({ state: 'ready', detail });
        setReviewText(detail.review ?? '');
      },
      (err: unknown) =>
        setLoad({ state: (err as { code?: unknown } | null)?.code === 'not_found' ? 'missing' : 'failed' }),
    );
  }, [hash]);
  useEffect(reload, [reload]);
  useLibraryChange(reload);

  if (load.state !== 'ready') {
    return (
      <AppShell active="library" title={t('routes.book')} back="/library">
        {load.state === 'missing' && <p className="empty-state">{t('library.book.notFound')}</p>}
        {load.state === 'failed' && (
          <p className="empty-state" role="alert">
            {t('library.loadFailed')}
          </p>
        )}
      </AppShell>
    );
  }
  const { detail } = load;
  const { book } = detail;
  const dateLocale = locale === 'zh' || locale === 'zh-Hant' ? 'zh-CN' : 'en-US';
  const date = (ms: unknown) =>
    typeof ms === 'number' && Number.isFinite(ms)
      ? new Date(ms).toLocaleDateString(dateLocale, { dateStyle: 'medium' })
      : null;

  const chooseRating = async (n: number) => {
    await setRating(book.hash, detail.rating === n ? null : n).catch(() => {});
    reload();
  };
  const chooseStatus = async (status: ReadingStatus) => {
    try {
      const result = await setReadingStatus(book.hash, status);
      if (result.completed) setCompleted(true);
    } catch {
      // The control shows the stored status again below.
    }
    reload();
  };
  const saveReview = async () => {
    if ((detail.review ?? '') === review) return;
    try {
      await setReview(book.hash, review);
      setReviewError(false);
    } catch {
      setReviewError(true);
    }
  };
  const addCollection = async () => {
    if (!newName.trim()) return;
    await createCollection(newName, book.hash).catch(() => {});
    setNewName('');
    setAdding(false);
    reload();
  };
  // The box follows the click at once; the stored list then replaces the guess.
  const toggleCollection = async (id: string) => {
    setLoad({
      state: 'ready',
      detail: {
        ...detail,
        collections: detail.collections.map((c) =>
          c.id === id ? { ...c, contains: !c.contains, count: c.count + (c.contains ? -1 : 1) } : c,
        ),
      },
    });
    await toggleInCollection(id, book.hash).catch(() => {});
    reload();
  };
  const onNameKey = (e: KeyboardEvent<HTMLInputElement>) => {
    if (e.key === 'Enter') {
      e.preventDefault();
      void addCollection();
    } else if (e.key === 'Escape') {
      e.preventDefault();
      setAdding(false);
      setNewName('');
    }
  };
  const matchNow = async () => {
    setMatch('running');
    try {
      const { matched } = await matchOnline(book.hash);
      if (matched) {
        // A cover may have been stored just now.
        forgetCovers();
        setCoverVersion((v) => v + 1);
      }
      setMatch(matched ? 'matched' : 'none');
    } catch (err) {
      setMatch((err as { code?: unknown } | null)?.code === 'not_configured' ? 'unconfigured' : 'none');
    }
    reload();
  };
  const remove = async () => {
    try {
      await removeBook(book.hash);
      void navigate('/library');
    } catch {
      setConfirming(false);
      setLoad({ state: 'failed' });
    }
  };

  const series =
    book.groupName != null && book.groupName !== ''
      ? book.seriesIndex != null
        ? `${book.groupName} · #${book.seriesIndex}`
        : book.groupName
      : null;
  const rows: [string, string | null | undefined][] = [
    ['format', book.format],
    ['size', detail.size],
    ['language', book.primaryLanguage],
    ['translator', book.translator],
    ['illustrator', book.illustrator],
    ['narrator', book.narrator],
    ['publisher', book.publisher],
    ['published', date(book.publishedAt)],
    ['added', date(book.createdAt)],
    ['series', series],
    ['subjects', Array.isArray(book.tags) && book.tags.length > 0 ? book.tags.join(', ') : null],
    ['identifier', book.identifier],
  ];

  return (
    <AppShell active="library" title={book.title} back="/library">
      <section className="book-hero">
        <div className="book-backdrop" aria-hidden="true">
          <BookCover key={coverVersion} item={detail} />
        </div>
        <BookCover key={coverVersion} item={detail} />
        <div className="book-hero-text">
          <h2>{book.title}</h2>
          {book.author && <p className="book-author">{book.author}</p>}
          <div className="book-rating" role="group" aria-label={t('library.book.rating')}>
            {[1, 2, 3, 4, 5].map((n) => (
              <button
                key={n}
                type="button"
                className="book-star"
                aria-pressed={(detail.rating ?? 0) >= n}
                aria-label={t('library.book.stars', { n })}
                onClick={() => void chooseRating(n)}
              >
                {(detail.rating ?? 0) >= n ? '★' : '☆'}
              </button>
            ))}
          </div>
          <div className="library-chips" role="group" aria-label={t('library.book.status')}>
            {STATUSES.map((s) => (
              <button
                key={s}
                type="button"
                className="chip"
                aria-pressed={detail.status === s}
                onClick={() => void chooseStatus(s)}
              >
                {t(`library.filter.${s}`)}
              </button>
            ))}
          </div>
          {detail.percent != null && (
            <p className="book-progress">
              {t('library.book.percentRead', { p: detail.percent })}
              <span className="library-progress" aria-hidden="true">
                <span style={{ width: `${detail.percent}%` }} />
              </span>
            </p>
          )}
          <Link className="button" to={openHref(book)}>
            {book.format === 'AUDIO' ? t('library.book.listen') : t('library.continue')}
          </Link>
        </div>
      </section>
      <dl className="book-meta">
        {rows.map(([key, value]) =>
          value ? (
            <div key={key}>
              <dt>{t(`library.field.${key}`)}</dt>
              <dd>{value}</dd>
            </div>
          ) : null,
        )}
      </dl>
      {book.description && <p className="book-description">{book.description}</p>}
      <section className="book-collections">
        <h3>{t('library.collections')}</h3>
        <ul>
          {detail.collections.map((c) => (
            <li key={c.id}>
              <label>
                <input type="checkbox" checked={c.contains} onChange={() => void toggleCollection(c.id)} />
                {c.name} <span className="library-group-count">{c.count}</span>
              </label>
            </li>
          ))}
        </ul>
        {adding ? (
          <div className="book-new-collection">
            <input
              autoFocus
              value={newName}
              placeholder={t('library.book.collectionName')}
              aria-label={t('library.book.collectionName')}
              onChange={(e) => setNewName(e.target.value)}
              onKeyDown={onNameKey}
            />
            <button type="button" onClick={() => void addCollection()}>
              {t('library.book.add')}
            </button>
          </div>
        ) : (
          <button type="button" onClick={() => setAdding(true)}>
            {t('library.book.newCollection')}
          </button>
        )}
      </section>
      <section className="book-review">
        <label>
          <h3>{t('library.book.review')}</h3>
          <textarea
            value={review}
            onChange={(e) => setReviewText(e.target.value)}
            onBlur={() => void saveReview()}
            rows={4}
          />
        </label>
        {reviewError && <p role="alert">{t('library.book.reviewTooLong')}</p>}
      </section>
      <section className="book-match">
        <button type="button" disabled={match === 'running'} onClick={() => void matchNow()}>
          {t('bookdetail.matchOnline')}
        </button>
        {match !== 'idle' && (
          <p role="status" aria-live="polite">
            {t(MATCH_TEXT[match])}
          </p>
        )}
      </section>
      <button type="button" className="danger" onClick={() => setConfirming(true)}>
        {t('library.book.remove')}
      </button>
      {confirming && (
        <ConfirmDialog
          title={t('library.book.removeTitle')}
          body={t('library.book.removeBody')}
          confirm={t('library.book.removeConfirm')}
          cancel={t('library.cancel')}
          onConfirm={() => void remove()}
          onCancel={() => setConfirming(false)}
        />
      )}
      {completed && (
        <div className="library-dialog-backdrop">
          <div className="library-dialog" role="dialog" aria-modal="true" aria-labelledby="book-finished">
            <h2 id="book-finished">{t('library.book.finished')}</h2>
            <div className="library-dialog-actions">
              <button type="button" autoFocus onClick={() => setCompleted(false)}>
                {t('library.book.close')}
              </button>
            </div>
          </div>
        </div>
      )}
    </AppShell>
  );
}
