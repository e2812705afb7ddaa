// The library: "Continue reading", the filtered, sorted and grouped shelf in
// a grid or a list, the view options, and a selection mode for removing
// books. The shelf is computed by the core (library.view); this screen keeps
// the filters, selection and search text only while it is shown.

import { useCallback, useEffect, useMemo, useRef, useState, type FocusEvent, type KeyboardEvent } from 'react';
import { Link, useLocation, useNavigate } from 'react-router';

import { invoke } from '../host/ipc';
import { bookAccept, ImportButton, ImportDropZone } from '../import';
import { useI18n } from '../i18n/I18nProvider';
import { useSyncedSetting } from '../settings/useSyncedSetting';
import { AppShell } from '../shell/AppShell';
import {
  detailHref,
  loadCollections,
  loadShelf,
  loadViewOptions,
  openHref,
  removeBooks,
  type Collection,
  type LibraryViewOptions,
  type LibraryViewSettings,
  type Shelf,
  type ShelfGroup,
  type ShelfItem,
} from './api';
import { BookCover } from './BookCover';
import { ConfirmDialog } from './ConfirmDialog';
import { useLibraryChange } from './useLibraryChange';
import { gridColumns, rowOfBook, rowOffsets, rowsToDraw, shelfPieces, shelfRows } from './virtual-rows';
import { useElementWidth, useRowHeights, useViewportRows } from './virtual-window';
import './library.css';

const STATUS_FILTERS = ['all', 'reading', 'finished', 'unread'] as const;
const TYPE_FILTERS = ['all', 'book', 'pdf', 'audio'] as const;
const DESKTOP_WIDTH = 1024;
// The message of each sort key the core offers (a key without one shows under its own name).
const SORT_FIELD: Partial<Record<string, string>> = {
  updated: 'lastOpened',
  created: 'added',
  published: 'published',
  title: 'title',
  author: 'author',
  series: 'series',
  progress: 'progress',
  finished: 'finished',
  format: 'format',
};

type Load = { state: 'loading' } | { state: 'failed' } | { state: 'ready'; shelf: Shelf };

function isShelf(value: unknown): value is Shelf {
  const v = value as Partial<Shelf> | null;
  return (
    !!v &&
    typeof v === 'object' &&
    typeof v.total === 'number' &&
    Array.isArray(v.groups) &&
    Array.isArray(v.continueReading)
  );
}

function useWindowWidth(): number {
  const [width, setWidth] = useState(() => window.innerWidth);
  useEffect(() => {
    const onResize = () => setWidth(window.innerWidth);
    window.addEventListener('resize', onResize);
    return () => window.removeEventListener('resize', onResize);
  }, []);
  return width;
}

export function LibraryScreen() {
  const { t, locale } = useI18n();
  const navigate = useNavigate();
  const { pathname } = useLocation();
  const [storedView, setStoredView] = useSyncedSetting('libraryView');
  const [status, setStatus] = useState<string>('all');
  const [type, setType] = useState<string>('all');
  const [collection, setCollection] = useState<string>('');
  const [query, setQuery] = useState('');
  const [load, setLoad] = useState<Load>({ state: 'loading' });
  const [collections, setCollections] = useState<Collection[]>([]);
  const [selecting, setSelecting] = useState(false);
  const [selected, setSelected] = useState<Set<string>>(new Set());
  const [confirming, setConfirming] = useState(false);
  const [removing, setRemoving] = useState(false);
  const [version, setVersion] = useState<string | null>(null);
  const [viewOptions, setViewOptions] = useState<LibraryViewOptions | null>(null);
  const [accept, setAccept] = useState('');
  const generation = useRef(0);
  const importFiles = useRef<((files: File[]) => void) | null>(null);
  const filePicker = useRef<HTMLInputElement>(null);

  const reload = useCallback(() => {
    const mine = ++generation.current;
    const filter = { status, type, collection: collection || undefined, query };
    loadShelf(storedView ?? null, filter, locale).then(
      (shelf) => {
        if (mine !== generation.current) return;
        // An answer without a shelf is a failure too, never an empty library.
        setLoad(isShelf(shelf) ? { state: 'ready', shelf } : { state: 'failed' });
      },
      () => {
        if (mine === generation.current) setLoad({ state: 'failed' });
      },
    );
    loadCollections().then(setCollections, () => setCollections([]));
  }, [storedView, status, type, collection, query, locale]);

  useEffect(reload, [reload]);
  useLibraryChange(reload);

  useEffect(() => {
    let current = true;
    // Without them the view menu stays away and the file input takes any file (the import still refuses).
    loadViewOptions().then(
      (options) => current && setViewOptions(options),
      (err: unknown) => console.warn('Could not read the library view options', err),
    );
    bookAccept().then(
      (list) => current && setAccept(list),
      (err: unknown) => console.warn('Could not read the accepted file types', err),
    );
    return () => {
      current = false;
    };
  }, []);

  useEffect(() => {
    let current = true;
    invoke<{ version?: string }>('app.info')
      .then((info) => {
        if (current && typeof info.version === 'string') setVersion(info.version);
      })
      // Without an answer the version line is simply left out.
      .catch(() => {});
    return () => {
      current = false;
    };
  }, []);

  const shelf = load.state === 'ready' ? load.shelf : null;
  // Before the first shelf nothing shows the view; the core resolves it with its defaults.
  const view: LibraryViewSettings | undefined = shelf?.settings;
  const visible = useMemo(() => shelf?.groups.flatMap((g) => g.books.map((b) => b.book.hash)) ?? [], [shelf]);

  // The shown settings come back with the next shelf; a second change made
  // before then builds on the stored value so that it does not undo the first.
  const setView = (patch: Partial<LibraryViewSettings>) =>
    setStoredView({ ...view, ...(storedView && typeof storedView === 'object' ? storedView : {}), ...patch });

  const toggleSelected = (hash: string) =>
    setSelected((prev) => {
      const next = new Set(prev);
      if (next.has(hash)) next.delete(hash);
      else next.add(hash);
      return next;
    });

  const leaveSelection = () => {
    setSelecting(false);
    setSelected(new Set());
  };

  const removeSelected = async () => {
    setRemoving(true);
    try {
      // Failures of single books are counted by the core and otherwise ignored.
      await removeBooks([...selected]);
    } catch {
      // The shelf below shows whatever is left.
    }
    setRemoving(false);
    setConfirming(false);
    leaveSelection();
    reload();
  };

  const title = selecting
    ? t('library.selected', { n: selected.size })
    : t(pathname === '/library/books' ? 'nav.libraryBooks' : 'nav.library');

  const actions =
    shelf && shelf.total > 0 ? (
      selecting ? (
        <>
          <button
            type="button"
            onClick={() =>
              setSelected(selected.size === visible.length && visible.length > 0 ? new Set() : new Set(visible))
            }
          >
            {selected.size === visible.length && visible.length > 0 ? t('library.deselectAll') : t('library.selectAll')}
          </button>
          <button type="button" className="danger" disabled={selected.size === 0} onClick={() => setConfirming(true)}>
            {selected.size > 0 ? t('library.deleteCount', { n: selected.size }) : t('library.delete')}
          </button>
          <button type="button" onClick={leaveSelection}>
            {t('library.cancel')}
          </button>
        </>
      ) : (
        <>
          {viewOptions && (
            <ViewOptions
              view={shelf.settings}
              options={viewOptions}
              hasSeries={shelf.hasSeries}
              onChange={setView}
              onReset={() => setStoredView({ ...viewOptions.defaults })}
            />
          )}
          <button type="button" onClick={() => setSelecting(true)}>
            {t('library.select')}
          </button>
        </>
      )
    ) : null;

  return (
    <AppShell active="library" title={title} width="wide" actions={actions}>
      <ImportDropZone
        renderPicker={(start) => {
          importFiles.current = start;
          return shelf && shelf.total > 0 && !selecting ? <ImportButton onFiles={start} /> : null;
        }}
      >
        {load.state === 'loading' && <p className="library-loading" aria-busy="true" />}
        {load.state === 'failed' && (
          <section className="empty-state" role="alert">
            <h2>{t('library.loadFailed')}</h2>
            <button type="button" onClick={reload}>
              {t('library.retry')}
            </button>
          </section>
        )}
        {shelf?.total === 0 && (
          <section className="empty-state">
            <h2>{t('library.empty.title')}</h2>
            <p>{t('library.empty.body')}</p>
            <div className="library-empty-actions">
              <button type="button" onClick={() => filePicker.current?.click()}>
                {t('library.empty.import')}
              </button>
              <input
                ref={filePicker}
                type="file"
                multiple
                hidden
                accept={accept}
                data-testid="library-file-input"
                onChange={(e) => {
                  const files = Array.from(e.target.files ?? []);
                  e.target.value = '';
                  if (files.length) importFiles.current?.(files);
                }}
              />
              <button type="button" onClick={() => void navigate('/opds')}>
                {t('library.empty.browse')}
              </button>
            </div>
          </section>
        )}
        {shelf && shelf.total > 0 && (
          <>
            {!selecting && shelf.continueReading.length > 0 && (
              <section className="library-continue" aria-labelledby="library-continue-title">
                <h2 id="library-continue-title">{t('library.continue')}</h2>
                <ul>
                  {shelf.continueReading.map((item) => (
                    <li key={item.book.hash}>
                      <Link to={openHref(item.book)} className="library-continue-card">
                        <BookCover item={item} size="small" />
                        <span className="library-progress" aria-hidden="true">
                          <span style={{ width: `${item.percent ?? 0}%` }} />
                        </span>
                        <span className="library-continue-caption">{`${item.percent ?? 0}% · ${item.book.title ?? ''}`}</span>
                      </Link>
                    </li>
                  ))}
                </ul>
              </section>
            )}
            <div className="library-filters">
              <input
                type="search"
                className="library-search"
                placeholder={t('library.searchPlaceholder')}
                aria-label={t('library.searchPlaceholder')}
                value={query}
                onChange={(e) => setQuery(e.target.value)}
              />
              <Chips
                label={t('library.field.status')}
                values={STATUS_FILTERS}
                current={status}
                onChange={setStatus}
                text={(v) => t(`library.filter.${v}`)}
              />
              {shelf.types.length >= 2 && (
                <Chips
                  label={t('library.field.format')}
                  values={TYPE_FILTERS.filter((v) => v === 'all' || shelf.types.includes(v))}
                  current={type}
                  onChange={setType}
                  text={(v) => t(`library.type.${v}`)}
                />
              )}
              {collections.length > 0 && (
                <Chips
                  label={t('library.collections')}
                  values={['', ...collections.map((c) => c.id)]}
                  current={collection}
                  onChange={setCollection}
                  text={(v) => (v === '' ? t('library.filter.all') : (collections.find((c) => c.id === v)?.name ?? ''))}
                />
              )}
            </div>
            <h2 className="library-count">{t('library.count', { n: shelf.count })}</h2>
            {shelf.count === 0 && <p className="library-no-match">{t('librarySearch.noResults')}</p>}
            <Shelf
              groups={shelf.groups}
              grouped={shelf.settings.groupBy !== 'none'}
              view={shelf.settings}
              selecting={selecting}
              selected={selected}
              companions={shelf.companions}
              onToggle={toggleSelected}
            />
          </>
        )}
      </ImportDropZone>
      {version && <p className="app-version">{t('library.version', { version })}</p>}
      {confirming && (
        <ConfirmDialog
          title={t('library.removeTitle')}
          body={t('library.removeBody', { n: selected.size })}
          confirm={removing ? t('library.removing') : t('library.delete')}
          cancel={t('library.cancel')}
          busy={removing}
          onConfirm={() => void removeSelected()}
          onCancel={() => setConfirming(false)}
        />
      )}
    </AppShell>
  );
}

function Chips<V extends string>({
  label,
  values,
  current,
  onChange,
  text,
}: {
  label: string;
  values: readonly V[];
  current: string;
  onChange: (v: V) => void;
  text: (v: V) => string;
}) {
  return (
    <div className="library-chips" role="group" aria-label={label}>
      {values.map((v) => (
        <button key={v} type="button" className="chip" aria-pressed={current === v} onClick={() => onChange(v)}>
          {text(v)}
        </button>
      ))}
    </div>
  );
}

// Pixels drawn beyond each edge of the viewport: scrolling by a screen's half
// shows rows that are already there.
const OVERSCAN = 600;
// Rows on either side of the focused book's row that stay drawn, so Tab and
// Shift+Tab always find the neighbouring books even after the page scrolled away.
const PINNED_AROUND = 2;

function groupLabel(group: ShelfGroup, groupBy: string, t: (id: string) => string): string {
  if (group.key === '__none' || group.label === '') return t('library.group.unknown');
  return groupBy === 'status' ? t(`library.filter.${group.label}`) : group.label;
}

/**
 * The books in their groups as a column of rows of which only those near the
 * viewport are in the page. Selection lives in `selected`, never in the drawn
 * check boxes, so it covers books that are not drawn.
 */
function Shelf({
  groups,
  grouped,
  view,
  selecting,
  selected,
  companions,
  onToggle,
}: {
  groups: ShelfGroup[];
  grouped: boolean;
  view: LibraryViewSettings;
  selecting: boolean;
  selected: Set<string>;
  companions: string[];
  onToggle: (hash: string) => void;
}) {
  const { t } = useI18n();
  const windowWidth = useWindowWidth();
  const shelf = useRef<HTMLDivElement>(null);
  const shelfWidth = useElementWidth(shelf);
  const grid = view.viewMode === 'grid';
  const columns = grid ? gridColumns(windowWidth, view.columns, DESKTOP_WIDTH) : 1;
  const rows = useMemo(
    () =>
      shelfRows(
        groups.map((g) => g.books.length),
        columns,
        grouped,
      ),
    [groups, columns, grouped],
  );

  // Before anything is drawn: a cover of two by three under two lines of text.
  const tileWidth = shelfWidth > 0 ? (shelfWidth - (columns - 1) * 16) / columns : 160;
  const estimate = { header: 44, books: grid ? Math.round(tileWidth * 1.5 + 72) : 64 };
  const { heights, minimum } = useRowHeights(shelf, `${view.viewMode}:${columns}:${Math.round(shelfWidth)}`, estimate);
  const { header: headerHeight, books: bookHeight } = heights;
  const offsets = useMemo(
    () => rowOffsets(rows, { header: headerHeight, books: bookHeight }),
    [rows, headerHeight, bookHeight],
  );
  const range = useViewportRows(shelf, offsets, OVERSCAN);

  const companionSet = useMemo(() => new Set(companions), [companions]);
  const [focused, setFocused] = useState<string | null>(null);
  const focusedRow = useMemo(() => {
    if (focused == null) return null;
    for (let g = 0; g < groups.length; g += 1) {
      const index = groups[g]!.books.findIndex((b) => b.book.hash === focused);
      if (index >= 0) return rowOfBook(rows, g, index);
    }
    return null;
  }, [focused, groups, rows]);
  const pinned = focusedRow == null ? null : { start: focusedRow - PINNED_AROUND, end: focusedRow + PINNED_AROUND + 1 };
  const pieces = shelfPieces(rowsToDraw(range, pinned, rows.length), offsets);

  const onFocus = (e: FocusEvent) => {
    const tile = (e.target as HTMLElement).closest<HTMLElement>('[data-hash]');
    setFocused(tile?.dataset.hash ?? null);
  };
  const onBlur = (e: FocusEvent) => {
    // Focus leaving for nowhere (another window) comes back to the same book.
    const to = e.relatedTarget as Node | null;
    if (to && !shelf.current?.contains(to)) setFocused(null);
  };

  return (
    <div ref={shelf} className="library-shelf" onFocus={onFocus} onBlur={onBlur}>
      {pieces.map((piece) => {
        if (piece.kind === 'gap') {
          return (
            <div key={`gap:${piece.at}`} className="library-gap" style={{ height: piece.height }} aria-hidden="true" />
          );
        }
        const row = rows[piece.row]!;
        const group = groups[row.group]!;
        if (row.kind === 'header') {
          return (
            <h3
              key={`group:${group.key}`}
              className="library-group-title"
              data-row="header"
              style={{ minHeight: minimum.header }}
            >
              {groupLabel(group, view.groupBy, t)} <span className="library-group-count">{group.books.length}</span>
            </h3>
          );
        }
        const books = group.books.slice(row.start, row.end);
        return (
          <ul
            key={`row:${group.key}:${books[0]!.book.hash}`}
            className={grid ? 'library-grid' : 'library-list'}
            data-row="books"
            style={{
              minHeight: minimum.books,
              ...(grid ? { gridTemplateColumns: `repeat(${columns}, minmax(0, 1fr))` } : {}),
            }}
          >
            {books.map((item, i) => (
              <BookTile
                key={item.book.hash}
                item={item}
                view={view}
                position={row.start + i + 1}
                setSize={group.books.length}
                selecting={selecting}
                checked={selected.has(item.book.hash)}
                companion={companionSet.has(item.book.hash)}
                onToggle={onToggle}
              />
            ))}
          </ul>
        );
      })}
    </div>
  );
}

function BookTile({
  item,
  view,
  position,
  setSize,
  selecting,
  checked,
  companion,
  onToggle,
}: {
  item: ShelfItem;
  view: LibraryViewSettings;
  position: number;
  setSize: number;
  selecting: boolean;
  checked: boolean;
  companion: boolean;
  onToggle: (hash: string) => void;
}) {
  const { t } = useI18n();
  const { book } = item;
  const marks = (
    <>
      {item.type === 'audio' && <span className="library-badge">{t('library.audioMark')}</span>}
      {companion && <span className="library-badge">{t('library.companionMark')}</span>}
    </>
  );
  const body =
    view.viewMode === 'grid' ? (
      <>
        <span className="library-tile-cover">
          <BookCover item={item} fit={view.coverFit} />
          <span className="library-badges">{marks}</span>
        </span>
        <span className="library-tile-title">{book.title}</span>
        {/* Kept without an author too, so that every tile has the same height. */}
        <span className="library-tile-author">{book.author ?? ''}</span>
      </>
    ) : (
      <>
        <BookCover item={item} size="small" />
        <span className="library-row-text">
          <span className="library-tile-title">{book.title}</span>
          {book.author && <span className="library-tile-author">{book.author}</span>}
        </span>
        {marks}
        {item.percent != null && <span className="library-row-percent">{`${item.percent}%`}</span>}
      </>
    );
  return (
    <li
      className={view.viewMode === 'grid' ? 'library-tile' : 'library-row'}
      data-hash={book.hash}
      aria-posinset={position}
      aria-setsize={setSize}
    >
      {selecting ? (
        <label className="library-select">
          <input
            type="checkbox"
            checked={checked}
            onChange={() => onToggle(book.hash)}
            aria-label={book.title ?? book.hash}
          />
          {body}
        </label>
      ) : (
        <Link to={detailHref(book.hash)} className="library-open">
          {body}
        </Link>
      )}
    </li>
  );
}

function ViewOptions({
  view,
  options,
  hasSeries,
  onChange,
  onReset,
}: {
  view: LibraryViewSettings;
  options: LibraryViewOptions;
  hasSeries: boolean;
  onChange: (patch: Partial<LibraryViewSettings>) => void;
  onReset: () => void;
}) {
  const { t } = useI18n();
  const [open, setOpen] = useState(false);
  const isDefault = JSON.stringify(view) === JSON.stringify(options.defaults);
  const inList = view.viewMode === 'list';
  const stepColumns = (delta: number) => {
    const steps = [
      0,
      ...Array.from({ length: options.columnsMax - options.columnsMin + 1 }, (_, i) => i + options.columnsMin),
    ];
    const at = Math.max(0, steps.indexOf(view.columns));
    onChange({ columns: steps[Math.min(steps.length - 1, Math.max(0, at + delta))]! });
  };
  const onKeyDown = (e: KeyboardEvent) => {
    if (e.key === 'Escape') {
      e.preventDefault();
      setOpen(false);
    }
  };
  return (
    <div className="library-view-options" onKeyDown={onKeyDown}>
      <button type="button" aria-expanded={open} onClick={() => setOpen(!open)}>
        {t('library.view.options')}
      </button>
      {open && (
        <div className="library-popover" role="dialog" aria-label={t('library.view.options')}>
          <div className="library-chips" role="group" aria-label={t('library.view.options')}>
            {(['grid', 'list'] as const).map((m) => (
              <button
                key={m}
                type="button"
                className="chip"
                aria-pressed={view.viewMode === m}
                onClick={() => onChange({ viewMode: m })}
              >
                {t(`library.view.${m}`)}
              </button>
            ))}
          </div>
          <div className="library-columns" role="group" aria-label={t('library.view.columns')}>
            <span>{t('library.view.columns')}</span>
            <button
              type="button"
              disabled={inList || view.columns === 0}
              onClick={() => stepColumns(-1)}
              aria-label="−"
            >
              −
            </button>
            <output>{view.columns === 0 ? t('library.view.auto') : view.columns}</output>
            <button
              type="button"
              disabled={inList || view.columns === options.columnsMax}
              onClick={() => stepColumns(1)}
              aria-label="+"
            >
              +
            </button>
          </div>
          <div className="library-chips" role="group" aria-label={t('library.view.cover')}>
            {(['crop', 'fit'] as const).map((f) => (
              <button
                key={f}
                type="button"
                className="chip"
                disabled={inList}
                aria-pressed={view.coverFit === f}
                onClick={() => onChange({ coverFit: f })}
              >
                {t(`library.view.${f}`)}
              </button>
            ))}
          </div>
          <label>
            {t('library.view.groupBy')}
            <select value={view.groupBy} onChange={(e) => onChange({ groupBy: e.target.value })}>
              {options.groupModes
                .filter((m) => m !== 'series' || hasSeries || view.groupBy === 'series')
                .map((m) => (
                  <option key={m} value={m}>
                    {m === 'none' ? t('common.none') : t(`library.field.${m}`)}
                  </option>
                ))}
            </select>
          </label>
          <label>
            {t('library.view.sortBy')}
            <select value={view.sortKey} onChange={(e) => onChange({ sortKey: e.target.value })}>
              {options.sortKeys.map((k) => (
                <option key={k} value={k}>
                  {t(`library.field.${SORT_FIELD[k] ?? k}`)}
                </option>
              ))}
            </select>
          </label>
          <div className="library-chips" role="group" aria-label={t('library.view.order')}>
            {(['asc', 'desc'] as const).map((o) => (
              <button
                key={o}
                type="button"
                className="chip"
                aria-pressed={view.sortOrder === o}
                onClick={() => onChange({ sortOrder: o })}
              >
                {t(`library.view.${o}`)}
              </button>
            ))}
          </div>
          <button type="button" disabled={isDefault} onClick={onReset}>
            {t('library.view.reset')}
          </button>
        </div>
      )}
    </div>
  );
}
