// "/lookups": the words looked up while reading, newest first, each with the
// steps that turn it into a card or a word state. Every step ends by dropping
// the entry; a step that fails leaves it where it was, without a message.

import { useCallback, useEffect, useRef, useState } from 'react';

import { invoke } from '../host/ipc';
import { useI18n } from '../i18n/I18nProvider';
import type { Locale } from '../i18n/locales';
import { AppShell } from '../shell/AppShell';
import { allLookups, clearLookups, removeLookup, resolveLookup, type LookupRecord } from './api';
import './lookups.css';

function dateFormatter(locale: Locale): Intl.DateTimeFormat {
  const tag = locale === 'zh' ? 'zh-CN' : locale === 'zh-Hant' ? 'zh-TW' : 'en-US';
  return new Intl.DateTimeFormat(tag, { month: 'short', day: 'numeric' });
}

function mineArgs(entry: LookupRecord): Record<string, unknown> {
  const args: Record<string, unknown> = { lang: entry.lang, headword: entry.headword, now: Date.now() };
  for (const field of ['lemma', 'sentence', 'bookHash', 'cfi'] as const) {
    if (entry[field]) args[field] = entry[field];
  }
  return args;
}

type Step = (entry: LookupRecord) => Promise<unknown>;

const STEPS: Record<'review' | 'known' | 'ignore' | 'delete', Step> = {
  review: (entry) => invoke('srs.mineWord', mineArgs(entry)),
  known: (entry) => resolveLookup(entry.key, 'known'),
  ignore: (entry) => resolveLookup(entry.key, 'ignored'),
  // Removing the record is the common last step of every action.
  delete: () => Promise.resolve(undefined),
};

export function LookupsScreen() {
  const { t, locale } = useI18n();
  const [entries, setEntries] = useState<LookupRecord[] | null>(null);
  const [busy, setBusy] = useState<ReadonlySet<string>>(new Set());
  const busyRef = useRef(new Set<string>());

  useEffect(() => {
    let current = true;
    allLookups().then(
      (list) => current && setEntries(list),
      () => current && setEntries([]),
    );
    return () => {
      current = false;
    };
  }, []);

  const mark = (key: string, on: boolean) => {
    if (on) busyRef.current.add(key);
    else busyRef.current.delete(key);
    setBusy(new Set(busyRef.current));
  };

  const run = useCallback(async (entry: LookupRecord, step: Step) => {
    if (busyRef.current.has(entry.key)) return;
    mark(entry.key, true);
    try {
      await step(entry);
      await removeLookup(entry.key);
      setEntries((list) => (list === null ? null : list.filter((e) => e.key !== entry.key)));
    } catch {
      // The entry stays, so the user can try again.
    } finally {
      mark(entry.key, false);
    }
  }, []);

  const clearAll = async () => {
    if (busyRef.current.size > 0) return;
    try {
      await clearLookups();
      setEntries([]);
    } catch {
      // Nothing was cleared; the list still shows what is stored.
    }
  };

  const format = dateFormatter(locale);
  const actions =
    entries && entries.length > 0 ? (
      <button type="button" className="button" onClick={() => void clearAll()}>
        {t('vocab.clearAll')}
      </button>
    ) : undefined;

  return (
    <AppShell active="learn" title={t('vocab.lookupsTitle')} actions={actions}>
      {entries === null ? (
        <div className="lookups-spinner" role="status" aria-label={t('vocab.loading')} />
      ) : entries.length === 0 ? (
        <section className="empty-state">
          <svg className="lookups-empty-icon" viewBox="0 0 24 24" aria-hidden="true" width="48" height="48">
            <path
              d="M6 3h11a2 2 0 0 1 2 2v14a2 2 0 0 1-2 2H6V3zm0 0H5a1 1 0 0 0-1 1v2m2 12H4m2-4H4m2-4H4m6-2h6m-6 4h6"
              fill="none"
              stroke="currentColor"
              strokeWidth="1.5"
              strokeLinecap="round"
              strokeLinejoin="round"
            />
          </svg>
          <h2>{t('vocab.lookupsTitle')}</h2>
          <p>{t('vocab.lookupsEmpty')}</p>
        </section>
      ) : (
        <ul className="lookups-list">
          {entries.map((entry) => {
            const isBusy = busy.has(entry.key);
            return (
              <li key={entry.key} className="lookups-card" aria-busy={isBusy} style={{ opacity: isBusy ? 0.5 : 1 }}>
                <div className="lookups-head">
                  <span className="lookups-word" lang={entry.lang}>
                    {entry.headword}
                  </span>
                  {entry.count > 1 && <span className="lookups-count">{t('vocab.count', { n: entry.count })}</span>}
                  <time className="lookups-date" dateTime={new Date(entry.lastAt).toISOString()}>
                    {format.format(new Date(entry.lastAt))}
                  </time>
                </div>
                {entry.sentence && (
                  <p className="lookups-sentence" dir="auto" lang={entry.lang}>
                    {entry.sentence}
                  </p>
                )}
                <div className="lookups-actions">
                  <button
                    type="button"
                    className="button"
                    disabled={isBusy}
                    onClick={() => void run(entry, STEPS.review)}
                  >
                    {t('vocab.addToReview')}
                  </button>
                  <button
                    type="button"
                    className="button"
                    disabled={isBusy}
                    onClick={() => void run(entry, STEPS.known)}
                  >
                    {t('vocab.known')}
                  </button>
                  <button
                    type="button"
                    className="button"
                    disabled={isBusy}
                    onClick={() => void run(entry, STEPS.ignore)}
                  >
                    {t('vocab.ignore')}
                  </button>
                  <button
                    type="button"
                    className="button lookups-delete"
                    disabled={isBusy}
                    onClick={() => void run(entry, STEPS.delete)}
                  >
                    {t('vocab.delete')}
                  </button>
                </div>
              </li>
            );
          })}
        </ul>
      )}
    </AppShell>
  );
}
