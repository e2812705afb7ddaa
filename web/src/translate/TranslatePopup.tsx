// The translate popup over a text selection: source, target and provider can
// be changed on the spot, and each change becomes the hub's new default.

import { useEffect, useRef, useState } from 'react';

import { useI18n } from '../i18n/I18nProvider';
import { useDismiss } from '../shell/useDismiss';
import './translate.css';
import { popupPosition, popupWidth, type AnchorRect } from './placement';
import {
  hasByokKey,
  loadHub,
  translateText,
  translationCatalog,
  translationErrorKey,
  translationPreferences,
  updateHub,
  type ProviderOption,
  type TranslationLanguage,
  type TranslationOutcome,
  type TranslationProviderId,
} from './translation-client';

export interface TranslatePopupProps {
  text: string;
  anchor: AnchorRect;
  onClose: () => void;
  loggedIn?: boolean;
}

interface Choice {
  source: string;
  target: string;
  provider: TranslationProviderId;
}

type Answer = { state: 'loading' } | { state: 'done'; outcome: TranslationOutcome };

export function providerOptionLabel(
  option: ProviderOption,
  t: (id: string) => string,
  context: { hasKey: boolean; loggedIn: boolean },
): string {
  if (option.id === 'google-byok' && !context.hasKey) return `${option.label} · ${t('translate.addKey')}`;
  if (option.id === 'deepl' && !context.loggedIn) return `${option.label} · ${t('translate.signIn')}`;
  return option.label;
}

export function TranslatePopup({ text, anchor, onClose, loggedIn = false }: TranslatePopupProps) {
  const { t, locale } = useI18n();
  const [languages, setLanguages] = useState<TranslationLanguage[]>([]);
  const [providers, setProviders] = useState<ProviderOption[]>([]);
  const [hasKey, setHasKey] = useState(false);
  const [showSource, setShowSource] = useState(true);
  const [choice, setChoice] = useState<Choice | null>(null);
  const [answer, setAnswer] = useState<Answer>({ state: 'loading' });
  const [loadError, setLoadError] = useState(false);
  const root = useRef<HTMLDivElement>(null);

  useEffect(() => {
    let current = true;
    Promise.all([translationCatalog(), loadHub(), hasByokKey(), translationPreferences(locale, loggedIn)]).then(
      ([catalog, hub, key, preferences]) => {
        if (!current) return;
        setLanguages(catalog.languages);
        setProviders(catalog.providers.filter((p) => p.id !== 'cn' || hub.provider === 'cn'));
        setHasKey(key);
        setShowSource(hub.showSource);
        setChoice({
          source: hub.source || 'auto',
          target: preferences.effectiveTarget,
          provider: preferences.effectiveProvider,
        });
      },
      () => current && setLoadError(true),
    );
    return () => {
      current = false;
    };
  }, [locale, loggedIn]);

  // Every change of the selectors asks again; an answer to an earlier
  // request is dropped by the abort.
  useEffect(() => {
    if (!choice) return;
    const abort = new AbortController();
    setAnswer({ state: 'loading' });
    translateText({ text, ...choice }, abort.signal).then(
      (outcome) => !abort.signal.aborted && setAnswer({ state: 'done', outcome }),
      (error: unknown) =>
        !abort.signal.aborted &&
        setAnswer({ state: 'done', outcome: { error: { code: 'bridge', message: String(error) } } }),
    );
    return () => abort.abort();
  }, [choice, text]);

  useDismiss(root, onClose);

  const change = (patch: Partial<Choice>) => {
    if (!choice) return;
    setChoice({ ...choice, ...patch });
    const saved: Record<string, string> = {};
    if (patch.source !== undefined) saved.source = patch.source;
    if (patch.target !== undefined) saved.targetLang = patch.target;
    if (patch.provider !== undefined) saved.provider = patch.provider;
    updateHub(saved).catch(() => {});
  };

  const view = { width: window.innerWidth, height: window.innerHeight };
  const width = popupWidth(view);
  const position = popupPosition(anchor, { width, height: 220 }, view);
  const outcome = answer.state === 'done' ? answer.outcome : null;

  return (
    <div
      ref={root}
      role="dialog"
      aria-label={`${t('translate.title')}: ${text}`}
      className="translate-popup"
      style={{ position: 'fixed', left: position.x, top: position.y, width }}
    >
      <div className="translate-popup__top">
        <select
          aria-label={t('translate.sourceLanguage')}
          value={choice?.source ?? 'auto'}
          onChange={(e) => change({ source: e.target.value })}
        >
          <option value="auto">{t('translate.detectLanguage')}</option>
          {languages.map((l) => (
            <option key={l.code} value={l.code}>
              {l.label}
            </option>
          ))}
        </select>
        <span aria-hidden="true">→</span>
        <select
          aria-label={t('translate.targetLanguage')}
          value={choice?.target ?? ''}
          onChange={(e) => change({ target: e.target.value })}
        >
          {languages.map((l) => (
            <option key={l.code} value={l.code}>
              {l.label}
            </option>
          ))}
        </select>
        <button type="button" aria-label={t('translate.close')} onClick={onClose}>
          ✕
        </button>
      </div>
      <div className="translate-popup__body">
        {showSource && <p className="translate-popup__source">{text}</p>}
        {loadError ? (
          <p role="alert">{t('translate.errorGeneric')}</p>
        ) : !outcome ? (
          <p>{t('translate.translating')}</p>
        ) : outcome.error ? (
          <p role="alert">{t(translationErrorKey(outcome.error))}</p>
        ) : (
          <div className="translate-popup__result">
            <p style={{ whiteSpace: 'pre-wrap' }}>{outcome.text}</p>
            <button
              type="button"
              aria-label={t('translate.copy')}
              onClick={() => void navigator.clipboard?.writeText(outcome.text ?? '').catch(() => {})}
            >
              ⧉
            </button>
          </div>
        )}
      </div>
      <div className="translate-popup__bottom">
        <select
          aria-label={t('translate.service')}
          value={choice?.provider ?? ''}
          onChange={(e) => change({ provider: e.target.value as TranslationProviderId })}
        >
          {providers.map((p) => (
            <option key={p.id} value={p.id}>
              {providerOptionLabel(p, t, { hasKey, loggedIn })}
            </option>
          ))}
        </select>
        {choice?.source === 'auto' && outcome?.detectedSource && (
          <span>
            {t('translate.detected')}: {outcome.detectedSource}
          </span>
        )}
      </div>
    </div>
  );
}
