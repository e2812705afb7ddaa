// The reader: opens a stored book with our engine, resumes where the reader
// left it, turns pages by key, tap and button, and keeps the position saved.

import { useCallback, useEffect, useMemo, useRef, useState, type FormEvent } from 'react';
import { Link, Navigate, useSearchParams } from 'react-router';

import { openUrl } from '../host/opener';
import { useI18n } from '../i18n/I18nProvider';
import { ContentsPanel } from '../reader/ContentsPanel';
import { GoToDialog } from '../reader/GoToDialog';
import { MangaSettingsDialog } from '../reader/MangaSettingsDialog';
import { ProgressSlider } from '../reader/ProgressSlider';
import { SearchPanel } from '../reader/SearchPanel';
import { resolveBookHref, type EngineBook } from '../reader/engine/book';
import type { BookHandle, PdfPageSource, PdfPageText, Position } from '../reader/engine/book-handle';
import { openBook } from '../reader/engine/book-view';
import { ZOOM_MAX, zoomStep } from '../reader/engine/fixed-pages';
import { useBookSearch, useFixedZoom, usePositionSaving } from '../reader/reader-hooks';
import { LAST_MANGA_KEY, mangaLayout, normalizeMangaSettings, type MangaSettings } from '../reader/manga-settings';
import { localSettings } from '../platform/local-settings';
import { minutesLeft, updateSpeedEstimate, type SpeedSample } from '../reader/engine/locations';
import {
  coreScriptDetector,
  coreTextMatcher,
  drawableNotes,
  loadBookConfig,
  openStoredBook,
  shownTitle,
  updateBookConfig,
  type BookConfig,
} from '../reader/reader-api';
import { DEFAULT_TAP_ZONES, loadTapZones, type TapZoneGrid } from '../reader/tap-zones';
import { arrowKeysTurnPages, startFrom, tapCommand, type PageCommand } from '../reader/turning';
import { invoke } from '../host/ipc';
import { useRegisterReaderActions, type ReaderActions } from '../shell/reader-commands';
import { TranslationBall } from '../translate/TranslationBall';
import { useReaderLearning } from '../vocab/useReaderLearning';
import '../reader/reader.css';

const HIGHLIGHT_YELLOW = 'yellow';
const FONT_MIN = 8;
const FONT_MAX = 72;

type Status = { kind: 'opening' } | { kind: 'ready' } | { kind: 'failed'; message: string };

export function ReaderScreen() {
  const [params] = useSearchParams();
  const hash = params.get('book') ?? params.get('hash');
  if (!hash) return <Navigate to="/library" replace />;
  return <ReaderPane key={hash} hash={hash} params={params} />;
}

function readTapZones(): TapZoneGrid {
  try {
    return loadTapZones();
  } catch {
    return { ...DEFAULT_TAP_ZONES, cells: [...DEFAULT_TAP_ZONES.cells] };
  }
}

/** Comic settings of a book: its own, else the last used, else the defaults. */
function comicSettings(config: BookConfig): MangaSettings {
  let last: unknown;
  try {
    last = JSON.parse(localSettings().getItem(LAST_MANGA_KEY) ?? 'null');
  } catch {
    last = null;
  }
  return normalizeMangaSettings(config.manga, normalizeMangaSettings(last));
}

/** PDF pages rendered by the core. */
function pdfPages(hash: string): PdfPageSource {
  return {
    text: (page) => invoke<PdfPageText>('import.pdfPageText', { hash, page }),
    async image(page, scale) {
      const bytes = await invoke<Uint8Array>('import.pdfPageImage', { hash, page, scale });
      return new Blob([bytes as BlobPart], { type: 'image/png' });
    },
  };
}

function sectionLabel(book: EngineBook, index: number): string {
  const walk = (items: EngineBook['toc']): string | null => {
    for (const item of items) {
      if (item.href && resolveBookHref(book, item.href)?.index === index) return item.label;
      const inner = item.subitems ? walk(item.subitems) : null;
      if (inner) return inner;
    }
    return null;
  };
  return walk(book.toc) ?? book.sections[index]?.id ?? '';
}

function ReaderPane({ hash, params }: { hash: string; params: URLSearchParams }) {
  const { t, locale } = useI18n();
  const container = useRef<HTMLDivElement>(null);
  const handleRef = useRef<BookHandle | null>(null);
  const startParams = useRef(params);
  const [status, setStatus] = useState<Status>({ kind: 'opening' });
  const [title, setTitle] = useState('');
  const [book, setBook] = useState<EngineBook | null>(null);
  const [position, setPosition] = useState<Position | null>(null);
  const [sectionStarts, setSectionStarts] = useState<number[]>([]);
  const [panel, setPanel] = useState<'toc' | 'search' | null>(() =>
    typeof window !== 'undefined' && window.innerWidth > 767 ? 'toc' : null,
  );
  const [hud, setHud] = useState(true);
  const [goToOpen, setGoToOpen] = useState(false);
  const [minutes, setMinutes] = useState<number | null>(null);
  const search = useBookSearch(handleRef, (index) => (book ? sectionLabel(book, index) : ''));
  const savePosition = usePositionSaving(hash);
  const fontSize = useRef(18);
  // Language learning: word colouring and look-up taps, per book.
  const [handleState, setHandleState] = useState<BookHandle | null>(null);
  const [vocabEnabled, setVocabEnabled] = useState(false);
  const [showVocabHint, setShowVocabHint] = useState(false);
  const learning = useReaderLearning({
    handle: handleState,
    hash,
    lang: book?.language ?? '',
    enabled: vocabEnabled && !(book?.fixedLayout ?? false),
    currentCfi: () => handleRef.current?.position()?.cfi,
    containerToScreen: (rect) => {
      const box = container.current?.getBoundingClientRect();
      return new DOMRect((box?.left ?? 0) + rect.left, (box?.top ?? 0) + rect.top, rect.width, rect.height);
    },
    addHighlight: (cfi) => {
      handleRef.current?.addAnnotation({ cfi, color: HIGHLIGHT_YELLOW });
      void loadBookConfig(hash).then((config) =>
        updateBookConfig(hash, {
          booknotes: [
            ...(config.booknotes ?? []),
            { type: 'annotation', cfi, style: 'highlight', color: HIGHLIGHT_YELLOW },
          ],
        }),
      );
    },
  });
  const learningRef = useRef(learning);
  learningRef.current = learning;
  const goToOpenRef = useRef(false);
  goToOpenRef.current = goToOpen;
  const [manga, setManga] = useState<MangaSettings | null>(null);
  const [mangaOpen, setMangaOpen] = useState(false);
  const mangaRef = useRef<MangaSettings | null>(null);
  mangaRef.current = manga;
  const speed = useRef<{ estimate: number | null; last: SpeedSample | null }>({ estimate: null, last: null });

  const runCommand = useCallback((command: PageCommand) => {
    const h = handleRef.current;
    if (!h) return;
    switch (command) {
      case 'left':
        void h.goLeft();
        break;
      case 'right':
        void h.goRight();
        break;
      case 'next':
        void h.next();
        break;
      case 'prev':
        void h.prev();
        break;
      case 'chapterNext':
        void h.goTo(Math.min(h.sectionCount() - 1, h.getCurrentIndex() + 1));
        break;
      case 'chapterPrev':
        void h.goTo(Math.max(0, h.getCurrentIndex() - 1));
        break;
      case 'toggleHud':
        setHud((v) => !v);
        break;
      default:
        // Bookmarks and read-aloud arrive with their own features.
        break;
    }
  }, []);

  useEffect(() => {
    // An object, so that the checks after each await read the flag the cleanup sets.
    const run = { cancelled: false };
    const offs: (() => void)[] = [];
    void (async () => {
      try {
        const opened = await openStoredBook(hash);
        if (run.cancelled) return;
        const config: BookConfig = await loadBookConfig(hash).catch((): BookConfig => ({ bookHash: hash }));
        const start = startFrom(startParams.current, config.location);
        const comic = opened.book.format === 'CBZ' ? comicSettings(config) : null;
        setManga(comic);
        const handle = await openBook(opened.book, {
          container: container.current!,
          lastLocation: start.cfi,
          ...(comic ? { manga: mangaLayout(comic) } : {}),
          ...(opened.book.format === 'PDF' ? { pdf: pdfPages(hash) } : {}),
          annotations: drawableNotes(config).map((n) => ({ cfi: n.cfi, ...(n.color ? { color: n.color } : {}) })),
          detectScript: coreScriptDetector,
          matchText: coreTextMatcher,
        });
        if (run.cancelled) {
          handle.destroy();
          return;
        }
        handleRef.current = handle;
        setVocabEnabled(config.vocabEnabled === true);
        offs.push(
          handle.on('selection', (selection) => learningRef.current.onSelection(selection)),
          handle.on('relocate', (pos) => {
            setPosition(pos);
            const now = Date.now();
            const s = speed.current;
            s.estimate = updateSpeedEstimate(s.estimate, s.last, { time: now, fraction: pos.fraction });
            s.last = { time: now, fraction: pos.fraction };
            setMinutes(minutesLeft(pos.fraction, s.estimate));
            savePosition(pos);
          }),
          handle.on('tap', (tap) => {
            // With colouring on, every tap looks a word up and pages do not turn.
            if (learningRef.current.onTap(tap)) return;
            runCommand(
              tapCommand(tap.x, tap.y, {
                grid: readTapZones(),
                tapToTurn: true,
                swapSides: false,
                scrolled: handle.paginator.layout.flow === 'scrolled',
                fixedLayout: handle.isFixedLayout,
              }),
            );
          }),
          handle.on('external-link', ({ href }) => {
            openUrl(href).catch(() => undefined);
          }),
        );
        setBook(opened.book);
        setHandleState(handle);
        if (config.vocabEnabled !== true && !opened.book.fixedLayout) {
          invoke<boolean>('settings.getFlag', { name: 'seenVocabHint' }).then(
            (seen) => !run.cancelled && setShowVocabHint(!seen),
            () => {},
          );
        }
        shownTitle(hash, opened.title).then(
          (shown) => !run.cancelled && setTitle(shown || t('reader.untitled')),
          (err: unknown) => {
            console.warn('Could not read the book title', err);
            if (!run.cancelled) setTitle(opened.title.trim() || t('reader.untitled'));
          },
        );
        setSectionStarts(handle.sectionFractions());
        if (start.fraction !== null) await handle.goToFraction(start.fraction);
        const pos = handle.position();
        if (pos) setPosition(pos);
        setStatus({ kind: 'ready' });
      } catch (err) {
        if (run.cancelled) return;
        const code = (err as { code?: unknown } | null)?.code;
        setStatus({
          kind: 'failed',
          message:
            code === 'not_found'
              ? t('reader.fileMissing')
              : t('reader.openError', { error: err instanceof Error ? err.message : String(err) }),
        });
      }
    })();
    return () => {
      run.cancelled = true;
      for (const off of offs) off();
      handleRef.current?.destroy();
      handleRef.current = null;
      setHandleState(null);
    };
    // The pane opens once per book: a change of interface language must not reopen it.
    // eslint-disable-next-line react-hooks/exhaustive-deps -- `t` is left out on purpose, as said above
  }, [hash, savePosition, runCommand]);

  // Arrow keys turn pages (left and right follow the page progression).
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.defaultPrevented || e.ctrlKey || e.metaKey || e.altKey) return;
      if (e.key !== 'ArrowLeft' && e.key !== 'ArrowRight') return;
      if (!arrowKeysTurnPages(e.target, goToOpenRef.current)) return;
      // A webtoon strip scrolls; its arrows never turn pages.
      if (mangaRef.current?.mode === 'webtoon') return;
      e.preventDefault();
      runCommand(e.key === 'ArrowLeft' ? 'left' : 'right');
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [runCommand]);

  const zoomable = status.kind === 'ready' && (book?.fixedLayout ?? false) && manga?.mode !== 'webtoon';
  const { zoom, applyZoom, setLayout } = useFixedZoom(handleRef, zoomable);

  const actions = useMemo<ReaderActions>(
    () => ({
      fontSizeStep(step: number) {
        fontSize.current = Math.min(FONT_MAX, Math.max(FONT_MIN, fontSize.current + step));
        handleRef.current?.setConfig({ userCss: `html { font-size: ${fontSize.current}px !important; }` });
      },
      toggleReadAloud() {
        // Read-aloud arrives with its own feature; until then the command is not offered.
      },
      readAloudSupported: false,
      wordCursorSupported: !(book?.fixedLayout ?? true),
      stepReadingWord: (direction) => learningRef.current.stepReadingWord(direction),
      lookUpReadingWord: () => learningRef.current.lookUpReadingWord(),
      translateReadingWord: () => learningRef.current.translateReadingWord(),
      highlightReadingWord: () => learningRef.current.highlightReadingWord(),
    }),
    [book],
  );
  useRegisterReaderActions(status.kind === 'ready' ? actions : null);

  const clearSearch = () => {
    search.clear();
    setPanel((p) => (p === 'search' ? null : p));
  };

  const onSubmit = (e: FormEvent) => {
    e.preventDefault();
    if (!book) return;
    if (search.query.trim()) setPanel('search');
    void search.search(search.query);
  };

  const dismissVocabHint = () => {
    setShowVocabHint(false);
    invoke('settings.setFlag', { name: 'seenVocabHint' }).catch(() => {});
  };

  const loc = position?.location;
  const footerRight: string[] = [];
  if (learning.knownShare) footerRight.push(t('learning.knownShare', { percent: learning.knownShare.percent }));
  if (loc && book?.fixedLayout) {
    // Fixed-layout locations are page indices.
    footerRight.push(`${loc.current + 1} / ${loc.total}`);
    footerRight.push(t('reader.pagesLeft', { n: Math.max(0, loc.total - loc.next) }));
  } else if (loc) {
    footerRight.push(`${loc.current} / ${loc.total}`);
    footerRight.push(t('reader.pagesLeft', { n: Math.max(0, loc.total - loc.current) }));
  }
  if (minutes !== null && minutes > 0) {
    footerRight.push(
      minutes < 60
        ? t('reader.minLeft', { m: minutes })
        : t('reader.hoursLeft', { h: Math.floor(minutes / 60), m: minutes % 60 }),
    );
  }
  const rtl = book?.dir === 'rtl';
  const fixed = book?.fixedLayout ?? false;

  return (
    <div className={`reader${hud ? '' : ' reader--hud-hidden'}`}>
      <header className="reader-header">
        <Link to="/library" className="reader-back">
          <span aria-hidden="true">‹</span> {t('nav.library')}
        </Link>
        <h1 className="reader-title">{title}</h1>
        <button
          type="button"
          className="reader-toggle"
          aria-pressed={panel === 'toc'}
          onClick={() => setPanel((p) => (p === 'toc' ? null : 'toc'))}
        >
          {t('reader.contents')}
        </button>
        {status.kind === 'ready' && !fixed && (
          <div className="reader-vocab-toggle">
            <button
              type="button"
              className="reader-toggle"
              aria-pressed={vocabEnabled}
              onClick={() => {
                const next = !vocabEnabled;
                setVocabEnabled(next);
                updateBookConfig(hash, { vocabEnabled: next }).catch(() => {});
                if (showVocabHint) dismissVocabHint();
              }}
            >
              {t('learning.toggle')}
            </button>
            {showVocabHint && !vocabEnabled && (
              <div className="reader-vocab-hint" role="note">
                <p>{t('learning.hint')}</p>
                <button type="button" onClick={dismissVocabHint}>
                  {t('learning.gotIt')}
                </button>
              </div>
            )}
          </div>
        )}
        {status.kind === 'ready' && manga && (
          <button type="button" className="reader-toggle" aria-haspopup="dialog" onClick={() => setMangaOpen(true)}>
            {t('reader.comicSettings')}
          </button>
        )}
        {zoomable && (
          <div className="reader-zoom" role="group" aria-label={t('reader.zoom')}>
            <button
              type="button"
              className="reader-toggle"
              aria-label={t('reader.zoomOut')}
              title={t('reader.zoomOut')}
              disabled={zoom <= 1}
              onClick={() => applyZoom(zoomStep(zoom, -1))}
            >
              <span aria-hidden="true">−</span>
            </button>
            <button
              type="button"
              className="reader-toggle reader-zoom-level"
              aria-label={t('reader.zoomReset')}
              title={t('reader.zoomReset')}
              disabled={zoom === 1}
              onClick={() => applyZoom(1)}
            >
              {new Intl.NumberFormat(locale, { style: 'percent', maximumFractionDigits: 0 }).format(zoom)}
            </button>
            <button
              type="button"
              className="reader-toggle"
              aria-label={t('reader.zoomIn')}
              title={t('reader.zoomIn')}
              disabled={zoom >= ZOOM_MAX}
              onClick={() => applyZoom(zoomStep(zoom, 1))}
            >
              <span aria-hidden="true">+</span>
            </button>
          </div>
        )}
        <form role="search" className="reader-search" onSubmit={onSubmit}>
          <input
            type="search"
            aria-label={t('reader.search')}
            placeholder={t('reader.search')}
            value={search.query}
            onChange={(e) => search.setQuery(e.target.value)}
            onKeyDown={(e) => {
              if (e.key === 'Escape') clearSearch();
            }}
          />
        </form>
      </header>
      <div className="reader-body">
        {/* The panel keeps its place while the book opens, so the first page is laid out once. */}
        {panel && status.kind !== 'failed' && (
          <aside className="reader-panel" aria-label={panel === 'toc' ? t('reader.contents') : t('reader.search')}>
            {panel === 'toc' && book && (
              <ContentsPanel
                toc={book.toc}
                currentHref={position?.tocHref ?? ''}
                currentLabel={position?.tocLabel ?? ''}
                onChoose={(href) => {
                  void handleRef.current?.goTo(href);
                  if (window.innerWidth <= 767) setPanel(null);
                }}
              />
            )}
            {panel === 'search' && search.results && (
              <SearchPanel
                searching={search.searching}
                groups={search.results}
                onChoose={(cfi) => void handleRef.current?.locate(cfi)}
              />
            )}
          </aside>
        )}
        <div className="reader-stage">
          <div ref={container} className="reader-view" data-testid="reader-view" />
          {/* With colouring on, every tap looks a word up: no page-turning strips over the text. */}
          {status.kind === 'ready' && !(vocabEnabled && !fixed) && (
            <>
              <button
                type="button"
                className="reader-side reader-side--left"
                aria-label={rtl ? t('reader.nextPage') : t('reader.prevPage')}
                onClick={() => runCommand('left')}
              >
                <span aria-hidden="true">‹</span>
              </button>
              <button
                type="button"
                className="reader-side reader-side--right"
                aria-label={rtl ? t('reader.prevPage') : t('reader.nextPage')}
                onClick={() => runCommand('right')}
              >
                <span aria-hidden="true">›</span>
              </button>
            </>
          )}
          {status.kind === 'opening' && <p className="reader-message">{t('reader.opening')}</p>}
          {status.kind === 'failed' && (
            <div className="reader-message" role="alert">
              <p>{status.message}</p>
              <Link to="/library">{t('nav.library')}</Link>
            </div>
          )}
        </div>
      </div>
      {status.kind === 'ready' && (
        <footer className="reader-footer">
          <span className="reader-footer-label">{position?.tocLabel ?? ''}</span>
          {!fixed && (
            <ProgressSlider
              fraction={position?.fraction ?? 0}
              sectionStarts={sectionStarts}
              onSeek={(f) => void handleRef.current?.goToFraction(f)}
            />
          )}
          <button type="button" className="reader-footer-right" disabled={fixed} onClick={() => setGoToOpen(true)}>
            {footerRight.join(' · ')}
          </button>
        </footer>
      )}
      {status.kind === 'ready' && learning.overlay}
      {status.kind === 'ready' && <TranslationBall />}
      {mangaOpen && manga && (
        <MangaSettingsDialog
          settings={manga}
          onChange={(next) => {
            const refit = next.fit !== manga.fit || next.mode !== manga.mode;
            setManga(next);
            setLayout(mangaLayout(next), refit);
            updateBookConfig(hash, { manga: next }).catch((err) =>
              console.warn('Could not save the comic settings', err),
            );
            localSettings().setItem(LAST_MANGA_KEY, JSON.stringify(next));
          }}
          onClose={() => setMangaOpen(false)}
        />
      )}
      {goToOpen && (
        <GoToDialog
          fraction={position?.fraction ?? 0}
          onGo={(f) => void handleRef.current?.goToFraction(f)}
          onClose={() => setGoToOpen(false)}
        />
      )}
    </div>
  );
}
