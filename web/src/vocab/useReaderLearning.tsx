// Language learning in the reader: word colouring, taps that look words up
// instead of turning pages, the selection toolbar, the word popup with its
// state chips and card action, passive capture, and the known share.

import { useCallback, useEffect, useMemo, useRef, useState, type ReactNode } from 'react';

import { lookupWord } from '../dictionary/api';
import { useI18n } from '../i18n/I18nProvider';
import { LookupPanel } from '../lookup/LookupPanel';
import type { Rect } from '../lookup/panel-placement';
import type { BookHandle, SelectionInfo, TapInfo } from '../reader/engine/book-handle';
import { SaveCardButton } from '../srs/SaveCardButton';
import { TranslatePopup } from '../translate/TranslatePopup';
import { translateText, translationPreferences } from '../translate/translation-client';
import { captureLookup, type KnownStats, type VocabState } from './api';
import { engineVocabLayer, type EngineVocabLayer } from './engine-vocab-layer';
import { blockTextAround, caretAt, sentenceAt, tokenAt } from './word-hit';
import { createWordCursor, type WordCursor } from './word-cursor';
import { createWordStateController, type WordStateController } from './word-state-controller';
import { VOCAB_CHANGED_EVENT } from './vocab-changed';

interface WordPopup {
  seq: number;
  word: string;
  sentence: string;
  rect: Rect;
  state: VocabState;
  cfi?: string;
}

export interface ReaderLearning {
  /** True when the tap was used for look-up (pages do not turn). */
  onTap(tap: TapInfo): boolean;
  /** The keyboard word cursor and what acts on the current word. */
  stepReadingWord(direction: 1 | -1): void;
  lookUpReadingWord(): void;
  translateReadingWord(): void;
  highlightReadingWord(): void;
  onSelection(selection: SelectionInfo | null): void;
  knownShare: KnownStats | null;
  overlay: ReactNode;
}

function toRect(rect: DOMRect | DOMRectReadOnly): Rect {
  return { x: rect.left, y: rect.top, width: rect.width, height: rect.height };
}

export function useReaderLearning(options: {
  handle: BookHandle | null;
  hash: string;
  lang: string;
  enabled: boolean;
  /** Where the reader is, for passive capture. */
  currentCfi(): string | undefined;
  /** Maps a rectangle reported by the engine (container coordinates) to the window. */
  containerToScreen(rect: DOMRect): DOMRect;
  /** Keeps a yellow highlight on the book. */
  addHighlight(cfi: string): void;
}): ReaderLearning {
  const { handle, hash, lang, enabled } = options;
  const { t, locale } = useI18n();
  const layerRef = useRef<EngineVocabLayer | null>(null);
  const controllerRef = useRef<WordStateController | null>(null);
  const [knownShare, setKnownShare] = useState<KnownStats | null>(null);
  const [popup, setPopup] = useState<WordPopup | null>(null);
  const [selection, setSelection] = useState<SelectionInfo | null>(null);
  const [translating, setTranslating] = useState<{ text: string; rect: Rect } | null>(null);
  const [lookingUp, setLookingUp] = useState<{ text: string; rect: Rect } | null>(null);
  const seq = useRef(0);
  const optionsRef = useRef(options);
  optionsRef.current = options;
  const bookLang = lang.trim() === '' || lang === 'auto' ? 'en' : lang;
  const cursorRef = useRef<WordCursor | null>(null);
  const [announcement, setAnnouncement] = useState('');
  useEffect(() => {
    cursorRef.current = handle ? createWordCursor(handle, bookLang) : null;
  }, [handle, bookLang]);

  useEffect(() => {
    if (!handle || !enabled) return;
    const layer = engineVocabLayer(handle);
    const controller = createWordStateController({ layer, lang: bookLang, onKnownShare: setKnownShare });
    layerRef.current = layer;
    controllerRef.current = controller;
    void controller.enable();
    const refresh = () => void controller.refresh().catch(() => {});
    window.addEventListener(VOCAB_CHANGED_EVENT, refresh);
    return () => {
      window.removeEventListener(VOCAB_CHANGED_EVENT, refresh);
      controller.destroy();
      layerRef.current = null;
      controllerRef.current = null;
      setKnownShare(null);
      setPopup(null);
    };
  }, [handle, enabled, bookLang]);

  const onTap = useCallback(
    (tap: TapInfo): boolean => {
      if (!enabled) return false;
      setSelection(null);
      const layer = layerRef.current;
      const analysis = controllerRef.current?.analysisOf(tap.index);
      const caret = caretAt(tap.doc, tap.clientX, tap.clientY);
      const section = layer?.section(tap.index);
      if (!caret || !section || !analysis) return true;
      const run = section.runs.indexOf(caret.node);
      const token = run < 0 ? null : tokenAt(analysis, run, caret.offset);
      if (!token) return true;
      const range = tap.doc.createRange();
      range.setStart(caret.node, token.start);
      range.setEnd(caret.node, token.end);
      const word = caret.node.data.slice(token.start, token.end);
      const state = analysis.words[token.word]?.state ?? 'new';
      const mine = ++seq.current;
      const rect = toRect(tap.toScreen(range.getBoundingClientRect()));
      const cfi = optionsRef.current.currentCfi();
      const block = blockTextAround(caret.node, caret.offset);
      setPopup({ seq: mine, word, sentence: '', rect, state, ...(cfi ? { cfi } : {}) });
      void sentenceAt(block.text, block.offset, bookLang)
        .catch(() => block.text.trim())
        .then((sentence) => {
          setPopup((p) => (p?.seq === mine ? { ...p, sentence } : p));
          // Once per tap; the core records it only while passive capture is on.
          captureLookup({ lang: bookLang, headword: word, sentence, bookHash: hash, ...(cfi ? { cfi } : {}) }).catch(
            () => {},
          );
        });
      return true;
    },
    [enabled, bookLang, hash],
  );

  const setWordState = useCallback(async (text: string, state: VocabState) => {
    await controllerRef.current?.setState(text, state);
    setPopup((p) => (p?.word === text ? { ...p, state } : p));
  }, []);

  const translateForGloss = useCallback(
    async (text: string) => {
      const preferences = await translationPreferences(locale, false);
      const outcome = await translateText({
        text,
        source: bookLang,
        target: preferences.effectiveTarget,
        provider: preferences.effectiveProvider,
      });
      if (outcome.error || !outcome.text) throw new Error(outcome.error?.code ?? 'shape');
      return outcome.text;
    },
    [locale, bookLang],
  );

  const lookup = useCallback((word: string, exact: boolean) => lookupWord(word, bookLang, exact), [bookLang]);
  // One translation per popped-up word, not one per render.
  const popupWord = popup?.word;
  const glossTranslate = useMemo(
    () => (popupWord === undefined ? null : () => translateForGloss(popupWord)),
    [popupWord, translateForGloss],
  );
  const closePopup = useCallback(() => setPopup(null), []);
  const closeLookup = useCallback(() => setLookingUp(null), []);
  const closeTranslate = useCallback(() => setTranslating(null), []);

  const selectionRect = (s: SelectionInfo): Rect => toRect(optionsRef.current.containerToScreen(s.rect));
  const act = (run: () => void) => {
    run();
    setSelection(null);
    handle?.clearSelection();
  };

  const overlay = (
    <>
      {selection?.text.trim() && (
        <div className="reader-selection-toolbar" role="toolbar" aria-label={t('learning.selectionToolbar')}>
          <button
            type="button"
            onClick={() => act(() => setLookingUp({ text: selection.text.trim(), rect: selectionRect(selection) }))}
          >
            {t('learning.lookUp')}
          </button>
          <button
            type="button"
            onClick={() => act(() => setTranslating({ text: selection.text.trim(), rect: selectionRect(selection) }))}
          >
            {t('translate.title')}
          </button>
          {enabled && (
            <>
              <span>{t('lookup.mark')}</span>
              {(['known', 'learning', 'ignored'] as const).map((state) => (
                <button key={state} type="button" onClick={() => act(() => void setWordState(selection.text, state))}>
                  {t(state === 'known' ? 'lookup.known' : state === 'learning' ? 'lookup.learning' : 'lookup.ignore')}
                </button>
              ))}
            </>
          )}
          <button
            type="button"
            onClick={() => act(() => void navigator.clipboard?.writeText(selection.text).catch(() => {}))}
          >
            {t('learning.copy')}
          </button>
        </div>
      )}
      {popup && (
        <LookupPanel
          query={popup.word}
          anchor={popup.rect}
          lookup={lookup}
          onClose={closePopup}
          gloss={{
            translate: glossTranslate ?? (() => translateForGloss(popup.word)),
            state: popup.state,
            onState: (state) => void setWordState(popup.word, state),
            cardAction: (
              <SaveCardButton
                input={{
                  lang: bookLang,
                  headword: popup.word,
                  ...(popup.sentence ? { sentence: popup.sentence } : {}),
                  bookHash: hash,
                  ...(popup.cfi ? { cfi: popup.cfi } : {}),
                }}
              />
            ),
          }}
          {...(popup.sentence ? { sentence: { text: popup.sentence, translate: translateForGloss } } : {})}
        />
      )}
      {lookingUp && (
        <LookupPanel query={lookingUp.text} anchor={lookingUp.rect} lookup={lookup} onClose={closeLookup} />
      )}
      {translating && (
        <TranslatePopup
          text={translating.text}
          anchor={{
            left: translating.rect.x,
            top: translating.rect.y,
            bottom: translating.rect.y + translating.rect.height,
            width: translating.rect.width,
          }}
          onClose={closeTranslate}
        />
      )}
    </>
  );

  // The current selection, else the word at the reading position.
  const currentWord = async (): Promise<SelectionInfo | null> =>
    selection?.text.trim() ? selection : ((await cursorRef.current?.selectReadingWord()) ?? null);
  const actOnWord = (run: (word: SelectionInfo) => void) => {
    void currentWord().then((word) => {
      if (!word) return;
      run(word);
      setSelection(null);
      cursorRef.current?.clear();
    });
  };

  return {
    onTap,
    onSelection: setSelection,
    knownShare,
    stepReadingWord(direction) {
      void cursorRef.current?.step(direction).then((word) => {
        if (!word) return;
        setSelection(word);
        setAnnouncement(word.text);
      });
    },
    lookUpReadingWord: () => actOnWord((word) => setLookingUp({ text: word.text, rect: selectionRect(word) })),
    translateReadingWord: () => actOnWord((word) => setTranslating({ text: word.text, rect: selectionRect(word) })),
    highlightReadingWord: () => actOnWord((word) => optionsRef.current.addHighlight(word.cfi)),
    overlay: (
      <>
        <div className="visually-hidden" aria-live="polite">
          {announcement}
        </div>
        {overlay}
      </>
    ),
  };
}
