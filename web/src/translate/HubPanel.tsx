// The hub panel of the translation ball: every hub setting in one place.

import { useEffect, useState, type CSSProperties } from 'react';

import { useI18n } from '../i18n/I18nProvider';
import {
  deeplUsage,
  hasByokKey,
  setByokKey,
  translationCatalog,
  type GlossaryTerm,
  type ProperNounPolicy,
  type ProviderOption,
  type TranslationHub,
  type TranslationLanguage,
  type TranslationProviderId,
} from './translation-client';

export interface InlineTranslationControl {
  /** Books translate the whole book; comics, manga and PDFs the page. */
  kind: 'book' | 'page' | 'pdf';
  on: boolean;
  onToggle: (on: boolean) => void;
}

export interface HubPanelProps {
  hub: TranslationHub;
  running: boolean;
  inline?: InlineTranslationControl;
  loggedIn: boolean;
  onChange: (patch: Partial<TranslationHub>) => void;
  onClose: () => void;
  style?: CSSProperties;
}

const POLICIES: { id: ProperNounPolicy; key: string }[] = [
  { id: 'translate-with-original', key: 'translate.hub.policyTranslateOriginal' },
  { id: 'keep-original', key: 'translate.hub.policyKeep' },
  { id: 'literal', key: 'translate.hub.policyLiteral' },
];

export function HubPanel({ hub, running, inline, loggedIn, onChange, onClose, style }: HubPanelProps) {
  const { t, locale } = useI18n();
  const [languages, setLanguages] = useState<TranslationLanguage[]>([]);
  const [providers, setProviders] = useState<ProviderOption[]>([]);
  const [usage, setUsage] = useState<{ dailyUsed: number; dailyLimit: number } | null>(null);
  const [keyDraft, setKeyDraft] = useState('');
  const [keyStored, setKeyStored] = useState(false);
  // Rows being typed may not be valid terms yet; only valid ones are saved.
  const [rows, setRows] = useState<GlossaryTerm[]>(hub.glossary);

  useEffect(() => {
    translationCatalog().then(
      (catalog) => {
        setLanguages(catalog.languages);
        setProviders(catalog.providers);
      },
      () => {},
    );
    hasByokKey().then(setKeyStored, () => {});
  }, []);

  useEffect(() => {
    if (hub.provider !== 'deepl' || !loggedIn) return;
    deeplUsage().then(setUsage, () => setUsage(null));
  }, [hub.provider, loggedIn]);

  const number = new Intl.NumberFormat(locale);
  const interfaceLabel = languages.find((l) => l.code === locale || l.code.startsWith(`${locale}-`))?.label ?? locale;
  const saveRows = (next: GlossaryTerm[]) => {
    setRows(next);
    onChange({ glossary: next.filter((row) => row.source.trim() !== '') });
  };

  return (
    <section className="hub-panel" aria-label={t('translate.hub.title')} style={{ overflowY: 'auto', ...style }}>
      <header>
        <h2>{t('translate.hub.title')}</h2>
        {running && <span className="spinner" role="status" aria-label={t('translate.translating')} />}
        <button type="button" aria-label={t('translate.hub.done')} onClick={onClose}>
          ✕
        </button>
      </header>

      <label>
        {t('translate.hub.targetLanguage')}
        <select value={hub.targetLang} onChange={(e) => onChange({ targetLang: e.target.value })}>
          <option value="">{t('translate.hub.system', { language: interfaceLabel })}</option>
          {languages.map((l) => (
            <option key={l.code} value={l.code}>
              {l.label}
            </option>
          ))}
        </select>
      </label>

      <label>
        {t('translate.service')}
        <select value={hub.provider} onChange={(e) => onChange({ provider: e.target.value as TranslationProviderId })}>
          {providers
            .filter((p) => p.id !== 'cn' || hub.provider === 'cn')
            .map((p) => (
              <option key={p.id} value={p.id}>
                {p.label}
              </option>
            ))}
        </select>
      </label>
      {hub.provider === 'deepl' && !loggedIn && <p className="hint">{t('translate.hub.deeplSignIn')}</p>}
      {hub.provider === 'deepl' && loggedIn && usage && (
        <p>
          {t('translate.hub.today')}: {number.format(usage.dailyUsed)} / {number.format(usage.dailyLimit)}
        </p>
      )}
      {hub.provider === 'google-byok' && (
        <>
          <label>
            {t('translate.hub.apiKey')}
            <input
              type="password"
              autoComplete="off"
              placeholder={keyStored ? '••••••••' : ''}
              value={keyDraft}
              onChange={(e) => setKeyDraft(e.target.value)}
              onBlur={() => {
                const key = keyDraft.trim();
                setByokKey(key).then(setKeyStored, () => {});
              }}
            />
          </label>
          <p className="hint">{t('translate.hub.apiKeyHint')}</p>
        </>
      )}

      {inline && (
        <label>
          <input
            type="checkbox"
            role="switch"
            checked={inline.on}
            onChange={(e) => inline.onToggle(e.target.checked)}
          />
          {t(inline.kind === 'book' ? 'translate.hub.translateBook' : 'translate.hub.translatePage')}
        </label>
      )}
      {inline?.kind === 'pdf' && inline.on && (
        <label>
          {t('translate.hub.display')}
          <select
            value={hub.pdfDisplay}
            onChange={(e) => onChange({ pdfDisplay: e.target.value as TranslationHub['pdfDisplay'] })}
          >
            <option value="overlay">{t('translate.hub.onPage')}</option>
            <option value="panel">{t('translate.hub.sidePanel')}</option>
          </select>
        </label>
      )}

      <label>
        <input
          type="checkbox"
          role="switch"
          checked={hub.showSource}
          onChange={(e) => onChange({ showSource: e.target.checked })}
        />
        {t('translate.hub.showOriginal')}
      </label>
      <label>
        <input
          type="checkbox"
          role="switch"
          checked={hub.privacyMode}
          onChange={(e) => onChange({ privacyMode: e.target.checked })}
        />
        {t('translate.hub.privacy')}
      </label>
      {hub.privacyMode && (
        <p className="hint">
          {t('translate.hub.privacyHint')}
          {!loggedIn && ` ${t('translate.hub.privacySignedOut')}`}
        </p>
      )}

      <label>
        {t('translate.hub.properNouns')}
        <select
          value={hub.properNounPolicy}
          onChange={(e) => onChange({ properNounPolicy: e.target.value as ProperNounPolicy })}
        >
          {POLICIES.map((p) => (
            <option key={p.id} value={p.id}>
              {t(p.key)}
            </option>
          ))}
        </select>
      </label>
      <p className="hint">{t('translate.hub.properNounsHint')}</p>

      {hub.properNounPolicy !== 'literal' && (
        <>
          <details>
            <summary>
              {t('translate.hub.glossary')} ({rows.length})
            </summary>
            {rows.map((row, index) => (
              <div key={index} className="hub-panel__term">
                <input
                  aria-label={t('translate.hub.termSource')}
                  placeholder={t('translate.hub.termSource')}
                  value={row.source}
                  onChange={(e) => saveRows(rows.map((r, i) => (i === index ? { ...r, source: e.target.value } : r)))}
                />
                <input
                  aria-label={t('translate.hub.termTranslation')}
                  placeholder={t('translate.hub.termTranslation')}
                  value={row.translation ?? ''}
                  onChange={(e) => {
                    const translation = e.target.value;
                    saveRows(
                      rows.map((r, i) => {
                        if (i !== index) return r;
                        const { translation: _old, ...rest } = r;
                        return translation ? { ...rest, translation } : rest;
                      }),
                    );
                  }}
                />
                <button
                  type="button"
                  aria-label={t('translate.hub.remove')}
                  onClick={() => saveRows(rows.filter((_, i) => i !== index))}
                >
                  ✕
                </button>
              </div>
            ))}
            <button type="button" onClick={() => setRows([...rows, { source: '' }])}>
              + {t('translate.hub.addName')}
            </button>
          </details>
          <label>
            <input
              type="checkbox"
              role="switch"
              checked={hub.properNounLlm}
              onChange={(e) => onChange({ properNounLlm: e.target.checked })}
            />
            {t('translate.hub.aiNames')}
          </label>
          <p className="hint">{t('translate.hub.aiNamesHint')}</p>
        </>
      )}

      {inline?.on && (
        <p className="hint">
          {t(
            inline.kind === 'book'
              ? 'translate.hub.inlineHint'
              : inline.kind === 'page'
                ? 'translate.hub.pageHint'
                : 'translate.hub.pdfHint',
          )}
        </p>
      )}

      <button
        type="button"
        className="link"
        onClick={() => {
          onChange({ enabled: false });
          onClose();
        }}
      >
        {t('translate.hub.hideBall')}
      </button>
    </section>
  );
}
