// The look-up panel: every enabled dictionary's answer for a word, grouped by
// dictionary, with cross-reference navigation, and for tapped words the gloss
// block (short translation, state chips, card action) and the sentence.

import { useEffect, useLayoutEffect, useRef, useState, type MouseEvent, type ReactNode } from 'react';

import { useI18n } from '../i18n/I18nProvider';
import { useDismiss } from '../shell/useDismiss';
import type { LookupFunction, ResultGroup, VocabState } from './lookup-types';
import { isWebUrl, lookupPanelPlacement, type Rect } from './panel-placement';
import { sanitizeMdxHtml } from './sanitize';
import './lookup.css';

export interface GlossBlock {
  /** The word's short translation or gloss. */
  translate: () => Promise<string>;
  state: VocabState;
  onState: (state: VocabState) => void;
  /** The card action at the end of the row (save card / add sentence / saved). */
  cardAction?: ReactNode;
}

export interface LookupPanelProps {
  query: string;
  anchor?: Rect | null;
  lookup: LookupFunction;
  onClose: () => void;
  /** Tapped words only. */
  gloss?: GlossBlock;
  /** Tapped words only, when the sentence is known and translatable. */
  sentence?: { text: string; translate(text: string): Promise<string> };
  band?: { label: string };
  frequencyRank?: number;
}

type Pending<T> = { state: 'pending' } | { state: 'done'; value: T } | { state: 'failed' };

const STATE_CHIPS: { state: Exclude<VocabState, 'new'>; key: string }[] = [
  { state: 'learning', key: 'lookup.learning' },
  { state: 'known', key: 'lookup.known' },
  { state: 'ignored', key: 'lookup.ignore' },
];

function useAsync<T>(run: (() => Promise<T>) | null, deps: unknown[]): Pending<T> | null {
  const [value, setValue] = useState<Pending<T> | null>(null);
  useEffect(() => {
    if (!run) {
      setValue(null);
      return;
    }
    let current = true;
    setValue({ state: 'pending' });
    run().then(
      (v) => current && setValue({ state: 'done', value: v }),
      () => current && setValue({ state: 'failed' }),
    );
    return () => {
      current = false;
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, deps);
  return value;
}

export function LookupPanel({
  query,
  anchor,
  lookup,
  onClose,
  gloss,
  sentence,
  band,
  frequencyRank,
}: LookupPanelProps) {
  const { t } = useI18n();
  const root = useRef<HTMLDivElement>(null);
  // The navigation stack of cross-references; a new query starts a new one.
  const [stack, setStack] = useState<string[]>([query]);
  useEffect(() => setStack([query]), [query]);
  const headword = stack[stack.length - 1] ?? query;
  const following = stack.length > 1;

  const results = useAsync(() => lookup(headword, following), [headword, following, lookup]);
  const glossText = useAsync(gloss && !following ? () => gloss.translate() : null, [gloss?.translate, following]);
  const [sentenceAsked, setSentenceAsked] = useState(false);
  useEffect(() => setSentenceAsked(false), [query]);
  const sentenceText = useAsync(sentence && sentenceAsked ? () => sentence.translate(sentence.text) : null, [
    sentence?.text,
    sentenceAsked,
  ]);

  const [height, setHeight] = useState(200);
  // Measured after every render, since any of them may change the panel's content.
  // eslint-disable-next-line react-hooks/exhaustive-deps -- an unchanged height is not set again
  useLayoutEffect(() => {
    if (root.current) setHeight(root.current.offsetHeight || 200);
  });

  useDismiss(root, onClose);
  // It takes focus when opened and gives it back when closed.
  useEffect(() => {
    const previous = document.activeElement as HTMLElement | null;
    root.current?.focus();
    return () => previous?.focus?.();
  }, []);

  const onBodyClick = (event: MouseEvent<HTMLElement>) => {
    const link = (event.target as HTMLElement).closest('a');
    if (!link) return;
    const target = link.getAttribute('data-entry');
    if (target) {
      event.preventDefault();
      setStack((s) => [...s, target]);
      return;
    }
    // Web links were already sent to the system browser by the page's
    // external-link rule; nothing else may navigate the interface.
    event.preventDefault();
  };

  const placement = lookupPanelPlacement(anchor, height, { width: window.innerWidth, height: window.innerHeight });
  const groups: ResultGroup[] = results?.state === 'done' ? results.value.filter((g) => g.entries.length > 0) : [];

  return (
    <div
      ref={root}
      tabIndex={-1}
      role="dialog"
      aria-label={`${t('lookup.title')}: ${headword}`}
      className="lookup-panel"
      style={{
        position: 'fixed',
        left: placement.left,
        top: placement.top,
        width: placement.width,
        maxHeight: placement.maxHeight,
      }}
    >
      <header className="lookup-panel__header">
        {following && (
          <button type="button" aria-label={t('common.back')} onClick={() => setStack((s) => s.slice(0, -1))}>
            ←
          </button>
        )}
        <strong className="lookup-panel__headword">{headword}</strong>
        {band && (
          <span className="chip" title={t('lookup.bandTitle')}>
            {band.label}
          </span>
        )}
        {frequencyRank !== undefined && (
          <span className="chip" title={t('lookup.frequencyTitle')}>
            #{frequencyRank}
          </span>
        )}
        <button type="button" aria-label={t('translate.close')} onClick={onClose}>
          ✕
        </button>
      </header>

      {gloss && !following && (
        <section className="lookup-panel__gloss">
          <p>
            {glossText?.state === 'done'
              ? glossText.value
              : glossText?.state === 'failed'
                ? t('translate.errorGeneric')
                : t('translate.translating')}
          </p>
          <div className="lookup-panel__states">
            <span>{t('lookup.mark')}</span>
            {STATE_CHIPS.map((chip) => (
              <button
                key={chip.state}
                type="button"
                aria-pressed={gloss.state === chip.state}
                onClick={() => gloss.onState(gloss.state === chip.state ? 'new' : chip.state)}
              >
                {t(chip.key)}
              </button>
            ))}
            {gloss.cardAction}
          </div>
        </section>
      )}

      <section className="lookup-panel__results" onClick={onBodyClick}>
        {!results || results.state === 'pending' ? (
          <p>{t('lookup.lookingUp')}</p>
        ) : groups.length === 0 ? (
          <p>{t('lookup.noDefinition')}</p>
        ) : (
          groups.map((group) => (
            <div key={group.dictionaryId} className="lookup-panel__group">
              <h3 className="lookup-panel__dictionary">{group.dictionaryName}</h3>
              {group.entries.map((entry, i) => {
                const hasBody = Boolean(entry.text) || Boolean(entry.senses?.length);
                const html = !hasBody && entry.html ? sanitizeMdxHtml(entry.html) : '';
                return (
                  <article key={i} className="lookup-panel__entry">
                    {(entry.phonetic || entry.partOfSpeech) && (
                      <p>
                        {entry.phonetic && <span className="phonetic">{entry.phonetic}</span>}{' '}
                        {entry.partOfSpeech && <span className="chip">{entry.partOfSpeech}</span>}
                      </p>
                    )}
                    {entry.senses && entry.senses.length > 0 && (
                      <ol>
                        {entry.senses.map((sense, j) => (
                          <li key={j}>
                            {sense.definition}
                            {sense.examples?.map((example, k) => (
                              <p key={k}>
                                <i>{example}</i>
                              </p>
                            ))}
                          </li>
                        ))}
                      </ol>
                    )}
                    {entry.text && <p style={{ whiteSpace: 'pre-wrap' }}>{entry.text}</p>}
                    {!hasBody &&
                      entry.html !== undefined &&
                      (html.trim() ? (
                        <div className="mdx-entry" dangerouslySetInnerHTML={{ __html: html }} />
                      ) : (
                        <p>
                          <i>{t('lookup.richEntry')}</i>
                        </p>
                      ))}
                    {entry.attribution && (
                      <p className="lookup-panel__attribution">
                        {isWebUrl(entry.attribution.url) ? (
                          <a href={entry.attribution.url}>{entry.attribution.name}</a>
                        ) : (
                          entry.attribution.name
                        )}
                        {isWebUrl(entry.attribution.licenseUrl) && (
                          <>
                            {' · '}
                            <a href={entry.attribution.licenseUrl}>{t('lookup.license')}</a>
                          </>
                        )}
                      </p>
                    )}
                  </article>
                );
              })}
            </div>
          ))
        )}
      </section>

      {sentence && !following && (
        <section className="lookup-panel__sentence">
          {!sentenceAsked ? (
            <button type="button" onClick={() => setSentenceAsked(true)}>
              {t('lookup.translateSentence')}
            </button>
          ) : (
            <>
              <p>
                <i>{sentence.text}</i>
              </p>
              <p>
                {sentenceText?.state === 'done'
                  ? sentenceText.value
                  : sentenceText?.state === 'failed'
                    ? t('translate.errorGeneric')
                    : t('translate.translating')}
              </p>
            </>
          )}
        </section>
      )}
    </div>
  );
}
