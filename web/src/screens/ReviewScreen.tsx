// "/review": the review session. The start view shows the day's counts, the
// mastery of the deck and the study options; a session walks the queue the
// core built, one card at a time, front first, and grades each card once.

import { useCallback, useEffect, useLayoutEffect, useRef, useState, type ReactNode } from 'react';
import { Link, useNavigate } from 'react-router';

import { useI18n } from '../i18n/I18nProvider';
import { AppShell } from '../shell/AppShell';
import {
  buryCard,
  formatInterval,
  gradeCard,
  MASTERY_LEVELS,
  MAX_REVIEWS_OPTIONS,
  NEW_PER_DAY_OPTIONS,
  RETENTION_OPTIONS,
  reviewOverview,
  saveCardTypeSettings,
  saveScheduling,
  SRS_CARD_TYPES,
  startReview,
  suspendCard,
  unsuspendAll,
  type CardType,
  type NoteContext,
  type Rating,
  type ReviewItem,
  type ReviewOverview,
  type SchedulingSettings,
} from '../srs/api';
import { playNoteAudio } from '../srs/card-audio';
import '../srs/review.css';
import { readerHref } from '../reader/reader-link';

type Phase = 'loading' | 'start' | 'session' | 'done';

const RATINGS: readonly Rating[] = [1, 2, 3, 4];

function isEditableTarget(target: EventTarget | null): boolean {
  if (!(target instanceof HTMLElement)) return false;
  if (target.isContentEditable) return true;
  const tag = target.tagName;
  return tag === 'INPUT' || tag === 'TEXTAREA' || tag === 'SELECT';
}

function readerLink(context: NoteContext | null | undefined, item: ReviewItem): string | null {
  const book = context?.bookHash ?? item.note?.bookHash;
  const loc = context?.cfi ?? item.note?.cfi;
  if (!book || !loc) return null;
  return readerHref(book, loc);
}

export function ReviewScreen() {
  const { t } = useI18n();
  const navigate = useNavigate();
  const [phase, setPhase] = useState<Phase>('loading');
  const [overview, setOverview] = useState<ReviewOverview | null>(null);
  const [queue, setQueue] = useState<ReviewItem[]>([]);
  const [pos, setPos] = useState(0);
  const [revealed, setRevealed] = useState(false);
  // One action per shown card: a double key press must not grade twice.
  const actedOn = useRef(-1);

  const refresh = useCallback(() => {
    return reviewOverview().then(
      (o) => {
        setOverview(o);
        setPhase((p) => (p === 'loading' ? 'start' : p));
      },
      () => setPhase((p) => (p === 'loading' ? 'start' : p)),
    );
  }, []);

  useEffect(() => {
    void refresh();
  }, [refresh]);

  const item = phase === 'session' ? queue[pos] : undefined;

  const begin = () => {
    startReview().then(
      (items) => {
        actedOn.current = -1;
        setQueue(items);
        setPos(0);
        setRevealed(false);
        setPhase(items.length > 0 && items[0]?.note ? 'session' : 'done');
      },
      () => setPhase('done'),
    );
  };

  const moveOn = useCallback(
    (extra?: ReviewItem) => {
      const next = extra ? [...queue, extra] : queue;
      if (extra) setQueue(next);
      setRevealed(false);
      const nextPos = pos + 1;
      setPos(nextPos);
      if (nextPos >= next.length || !next[nextPos]?.note) setPhase('done');
    },
    [queue, pos],
  );

  const grade = useCallback(
    (rating: Rating) => {
      if (!item || actedOn.current === pos) return;
      actedOn.current = pos;
      gradeCard(item.card.id, rating).then(
        (result) => moveOn(result.requeue && result.item ? result.item : undefined),
        () => {
          console.warn('Mirel SRS: failed to save review');
          moveOn(rating === 1 ? item : undefined);
        },
      );
    },
    [item, pos, moveOn],
  );

  const setAside = useCallback(
    (action: 'bury' | 'suspend') => {
      if (!item || actedOn.current === pos) return;
      actedOn.current = pos;
      const call = action === 'bury' ? buryCard(item.card.id) : suspendCard(item.card.id);
      call.catch(() => console.warn(action === 'bury' ? 'Mirel SRS: bury failed' : 'Mirel SRS: suspend failed'));
      moveOn();
    },
    [item, pos, moveOn],
  );

  // Attached while the card is committed, not after the frame: a key pressed
  // as soon as a card (or its answer) shows must meet the listener for that
  // state, or it is lost or handled as the previous state's key.
  useLayoutEffect(() => {
    if (phase !== 'session') return;
    const onKey = (e: KeyboardEvent) => {
      if (e.ctrlKey || e.altKey || e.metaKey || isEditableTarget(e.target)) return;
      const key = e.key.length === 1 ? e.key.toLowerCase() : e.key;
      let handled = true;
      if (key === 's') setAside('suspend');
      else if (key === 'b') setAside('bury');
      else if (!revealed && (key === ' ' || key === 'Enter')) setRevealed(true);
      else if (revealed && (key === ' ' || key === 'Enter')) grade(3);
      else if (revealed && ['1', '2', '3', '4'].includes(key)) grade(Number(key) as Rating);
      else handled = false;
      if (handled) {
        e.preventDefault();
        e.stopPropagation();
      }
    };
    window.addEventListener('keydown', onKey, true);
    return () => window.removeEventListener('keydown', onKey, true);
  }, [phase, revealed, grade, setAside]);

  const changeTypes = (type: CardType, on: boolean) => {
    if (!overview) return;
    const types = SRS_CARD_TYPES.filter((x) => (x === type ? on : overview.cardTypes.includes(x)));
    setOverview({ ...overview, cardTypes: types });
    saveCardTypeSettings(types).then(
      () => refresh(),
      () => {},
    );
  };

  const changeScheduling = (patch: Partial<SchedulingSettings>) => {
    if (!overview) return;
    const next = { ...overview.scheduling, ...patch };
    setOverview({ ...overview, scheduling: next });
    saveScheduling(next).then(
      () => refresh(),
      () => {},
    );
  };

  const unsuspend = () => {
    unsuspendAll().then(
      () => refresh(),
      () => console.warn('Mirel SRS: unsuspend failed'),
    );
  };

  const left = phase === 'session' ? queue.length - pos : null;

  return (
    <AppShell
      active="learn"
      title={t('srs.reviewTitle')}
      width="reading"
      actions={left != null ? <span className="srs-left">{t('srs.left', { count: left })}</span> : undefined}
    >
      {phase === 'loading' && (
        <p className="srs-loading" role="status">
          {t('srs.loading')}
        </p>
      )}
      {phase === 'start' && overview?.total === 0 && <EmptyDeck onRead={() => void navigate('/library')} />}
      {phase === 'start' && overview && overview.total > 0 && (
        <StartView
          overview={overview}
          onStart={begin}
          onTypes={changeTypes}
          onScheduling={changeScheduling}
          onUnsuspend={unsuspend}
        />
      )}
      {phase === 'session' && item?.note && (
        <CardView
          item={item}
          revealed={revealed}
          onReveal={() => setRevealed(true)}
          onGrade={grade}
          onBury={() => setAside('bury')}
          onSuspend={() => setAside('suspend')}
        />
      )}
      {phase === 'done' && (
        <section className="srs-done">
          <p>{t('srs.caughtUp')}</p>
          <button
            type="button"
            className="button"
            onClick={() => {
              setPhase('start');
              void refresh();
            }}
          >
            {t('srs.reviewAgain')}
          </button>
        </section>
      )}
    </AppShell>
  );
}

function EmptyDeck({ onRead }: { onRead: () => void }) {
  const { t } = useI18n();
  return (
    <section className="empty-state">
      <h2>{t('srs.emptyTitle')}</h2>
      <p>{t('srs.emptyBody')}</p>
      <button type="button" className="button" onClick={onRead}>
        {t('srs.startReading')}
      </button>
      <Link to="/settings/srs">{t('srs.importExport')}</Link>
    </section>
  );
}

function Chip({ pressed, label, onClick }: { pressed: boolean; label: string; onClick: () => void }) {
  return (
    <button type="button" className="srs-chip" aria-pressed={pressed} onClick={onClick}>
      {label}
    </button>
  );
}

function StartView({
  overview,
  onStart,
  onTypes,
  onScheduling,
  onUnsuspend,
}: {
  overview: ReviewOverview;
  onStart: () => void;
  onTypes: (type: CardType, on: boolean) => void;
  onScheduling: (patch: Partial<SchedulingSettings>) => void;
  onUnsuspend: () => void;
}) {
  const { t } = useI18n();
  const { counts, scheduling } = overview;
  const available = Math.min(counts.due, scheduling.maxReviews) + Math.min(counts.newCount, scheduling.newPerDay);
  const masteryTotal = MASTERY_LEVELS.reduce((sum, level) => sum + (overview.mastery[level] ?? 0), 0);
  return (
    <section className="srs-start">
      <p className="srs-counts">
        {t('srs.dueCount', { count: counts.due })} · {t('srs.newCount', { count: counts.newCount })}
      </p>
      {overview.suspendedAll > 0 && (
        <button type="button" className="srs-link" onClick={onUnsuspend}>
          {t('srs.unsuspend', { count: overview.suspendedAll })}
        </button>
      )}
      <div className="srs-mastery-bar" aria-hidden="true">
        {MASTERY_LEVELS.map((level) =>
          overview.mastery[level] ? (
            <span
              key={level}
              className={`srs-mastery-${level}`}
              style={{ flexGrow: overview.mastery[level] / Math.max(1, masteryTotal) }}
            />
          ) : null,
        )}
      </div>
      <ul className="srs-legend">
        {MASTERY_LEVELS.map((level) => (
          <li key={level}>
            <span className={`srs-dot srs-mastery-${level}`} aria-hidden="true" />
            {t(`srs.mastery.${level}`)} {overview.mastery[level] ?? 0}
          </li>
        ))}
      </ul>
      <h2 className="srs-heading">{t('srs.cardTypes')}</h2>
      <div className="srs-chips" role="group" aria-label={t('srs.cardTypes')}>
        {SRS_CARD_TYPES.map((type) => {
          const on = overview.cardTypes.includes(type);
          return <Chip key={type} pressed={on} label={t(`srs.type.${type}`)} onClick={() => onTypes(type, !on)} />;
        })}
      </div>
      <h2 className="srs-heading">{t('srs.studyOptions')}</h2>
      <div className="srs-option">
        <span>{t('srs.scheduler')}</span>
        <div className="srs-chips" role="group" aria-label={t('srs.scheduler')}>
          <Chip
            pressed={scheduling.engine === 'fsrs'}
            label={t('srs.engine.fsrs')}
            onClick={() => onScheduling({ engine: 'fsrs' })}
          />
          <Chip
            pressed={scheduling.engine === 'sm2'}
            label={t('srs.engine.sm2')}
            onClick={() => onScheduling({ engine: 'sm2' })}
          />
        </div>
      </div>
      <label className="srs-option">
        <span>{t('srs.newPerSession')}</span>
        <select
          value={scheduling.newPerDay}
          onChange={(e) => onScheduling({ newPerDay: Number(e.currentTarget.value) })}
        >
          {NEW_PER_DAY_OPTIONS.map((n) => (
            <option key={n} value={n}>
              {n}
            </option>
          ))}
        </select>
      </label>
      <label className="srs-option">
        <span>{t('srs.maxReviews')}</span>
        <select
          value={scheduling.maxReviews}
          onChange={(e) => onScheduling({ maxReviews: Number(e.currentTarget.value) })}
        >
          {MAX_REVIEWS_OPTIONS.map((n) => (
            <option key={n} value={n}>
              {n}
            </option>
          ))}
        </select>
      </label>
      {scheduling.engine === 'fsrs' && (
        <div className="srs-option">
          <span>{t('srs.retention')}</span>
          <div className="srs-chips" role="group" aria-label={t('srs.retention')}>
            {RETENTION_OPTIONS.map((r) => (
              <Chip
                key={r}
                pressed={scheduling.desiredRetention === r}
                label={t('srs.percent', { percent: Math.round(r * 100) })}
                onClick={() => onScheduling({ desiredRetention: r })}
              />
            ))}
          </div>
        </div>
      )}
      {overview.cardTypes.length === 0 ? (
        <p className="srs-note">{t('srs.enableOneType')}</p>
      ) : (
        <button type="button" className="button srs-start-button" disabled={available === 0} onClick={onStart}>
          {available === 0 ? t('srs.caughtUp') : t('srs.start')}
        </button>
      )}
      <p className="srs-links">
        <Link to="/settings/srs">{t('srs.importExport')}</Link>
        <Link to="/lookups">{t('srs.lookupHistory')}</Link>
      </p>
    </section>
  );
}

function CardView({
  item,
  revealed,
  onReveal,
  onGrade,
  onBury,
  onSuspend,
}: {
  item: ReviewItem;
  revealed: boolean;
  onReveal: () => void;
  onGrade: (rating: Rating) => void;
  onBury: () => void;
  onSuspend: () => void;
}) {
  const { t } = useI18n();
  const note = item.note!;
  const { card } = item;
  const context = item.context ?? (note.sentence ? { sentence: note.sentence, addedAt: note.createdAt } : null);
  const sentence = context?.sentence;
  const total = item.total ?? 0;
  const exampleLabel = total > 1 ? t('srs.example', { index: (item.index ?? 0) + 1, total }) : null;
  const play = (kind: 'word' | 'sentence') =>
    void playNoteAudio(note.id, kind, {
      text: kind === 'word' ? note.headword : (note.sentence ?? ''),
      lang: note.lang,
    });
  const link = readerLink(context, item);

  let front: ReactNode;
  if (card.type === 'recognition') {
    front = (
      <>
        <p className="srs-headword" lang={note.lang}>
          {note.headword}
        </p>
        {sentence && (
          <p className="srs-sentence" lang={note.lang}>
            {sentence}
          </p>
        )}
        {exampleLabel && <p className="srs-example">{exampleLabel}</p>}
      </>
    );
  } else if (card.type === 'production') {
    front = (
      <>
        <p className="srs-definition">{note.definition}</p>
        <p className="srs-hint">{t('srs.recallWord')}</p>
      </>
    );
  } else if (card.type === 'cloze') {
    front = item.cloze ? (
      <>
        <p className="srs-sentence" lang={note.lang}>
          {item.cloze}
        </p>
        {exampleLabel && <p className="srs-example">{exampleLabel}</p>}
      </>
    ) : null;
  } else {
    front = (
      <>
        <button
          type="button"
          className="srs-play"
          aria-label={t('srs.play')}
          onClick={() =>
            void playNoteAudio(note.id, note.sentence ? 'sentence' : 'word', {
              text: note.sentence ?? note.headword,
              lang: note.lang,
            })
          }
        >
          ▶
        </button>
        <p className="srs-hint">{t('srs.listenHint')}</p>
      </>
    );
  }

  return (
    <section className="srs-card" aria-live="polite">
      <p className="srs-badges">
        {card.state === 'new' && <span className="srs-badge">{t('srs.newBadge')}</span>}
        <span className="srs-type">{t(`srs.type.${card.type}`)}</span>
      </p>
      <div className="srs-front">{front}</div>
      {revealed ? (
        <div className="srs-answer">
          {card.type !== 'recognition' && (
            <p className="srs-headword" lang={note.lang}>
              {note.headword}
            </p>
          )}
          {note.reading && <p className="srs-reading">{note.reading}</p>}
          {card.type !== 'production' && <p className="srs-definition">{note.definition || '—'}</p>}
          {card.type !== 'recognition' && sentence && (
            <p className="srs-sentence" lang={note.lang}>
              {sentence}
            </p>
          )}
          {card.type === 'production' && exampleLabel && <p className="srs-example">{exampleLabel}</p>}
          {card.type === 'listening' && (
            <p className="srs-replay">
              <button type="button" className="srs-chip" onClick={() => play('word')}>
                {t('srs.playWord')}
              </button>
              {note.sentence && (
                <button type="button" className="srs-chip" onClick={() => play('sentence')}>
                  {t('srs.playSentence')}
                </button>
              )}
            </p>
          )}
          {link && (
            <Link className="srs-open" to={link}>
              {t('srs.openInBook')}
            </Link>
          )}
          <div className="srs-grades">
            {RATINGS.map((rating) => (
              <button
                key={rating}
                type="button"
                className={`srs-grade srs-grade-${rating}`}
                onClick={() => onGrade(rating)}
              >
                <span className="srs-grade-key">{rating}</span>
                <span className="srs-grade-label">{t(`srs.rating.${rating}`)}</span>
                <span className="srs-grade-interval">{formatInterval(item.previews?.[rating - 1] ?? 0)}</span>
              </button>
            ))}
          </div>
        </div>
      ) : (
        <button type="button" className="button srs-show" onClick={onReveal}>
          {t('srs.showAnswer')} <kbd>{t('srs.spaceKey')}</kbd>
        </button>
      )}
      <p className="srs-aside">
        <button type="button" className="srs-link" onClick={onBury}>
          {t('srs.bury')} <kbd>B</kbd>
        </button>
        <button type="button" className="srs-link" onClick={onSuspend}>
          {t('srs.suspend')} <kbd>S</kbd>
        </button>
      </p>
    </section>
  );
}
