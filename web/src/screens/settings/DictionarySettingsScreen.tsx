// "/settings/dictionary": the dictionaries looked up when a word is tapped:
// their order, on/off switches, removal of imported ones, and importing
// StarDict or MDict files (all files of one dictionary selected at once).

import { useCallback, useEffect, useRef, useState } from 'react';

import {
  IMPORT_ACCEPT,
  importDictionaryFiles,
  importErrorKey,
  isInCloudOnly,
  listDictionaries,
  moved,
  orderDictionaries,
  removeDictionary,
  setDictionaryEnabled,
  type DictionaryRecord,
} from '../../dictionary/api';
import { useI18n } from '../../i18n/I18nProvider';
import { AppShell } from '../../shell/AppShell';
import { SettingsGroup } from './controls';
import '../../dictionary/dictionary.css';

const KIND_LABEL_KEYS: Readonly<Record<string, string>> = {
  web: 'dictionary.kind.web',
  stardict: 'dictionary.kind.stardict',
  mdict: 'dictionary.kind.mdict',
};

export function DictionarySettingsScreen() {
  const { t } = useI18n();
  const [records, setRecords] = useState<DictionaryRecord[] | undefined>();
  const [importing, setImporting] = useState(false);
  const [importError, setImportError] = useState<string | undefined>();
  const input = useRef<HTMLInputElement>(null);

  const reload = useCallback(() => listDictionaries().then(setRecords, () => {}), []);
  useEffect(() => {
    void reload();
  }, [reload]);

  const toggle = (record: DictionaryRecord, enabled: boolean) => {
    setRecords((list) => list?.map((r) => (r.id === record.id ? { ...r, enabled } : r)));
    setDictionaryEnabled(record.id, enabled).then(reload, reload);
  };

  const move = (index: number, delta: number) => {
    if (!records) return;
    const next = moved(records, index, delta);
    setRecords(next);
    orderDictionaries(next.map((r) => r.id)).then(setRecords, reload);
  };

  const remove = (record: DictionaryRecord) => {
    setRecords((list) => list?.filter((r) => r.id !== record.id));
    removeDictionary(record.id).then(reload, reload);
  };

  const importFiles = async (files: File[]) => {
    if (files.length === 0) return;
    setImporting(true);
    setImportError(undefined);
    try {
      await importDictionaryFiles(files);
      await reload();
    } catch (err) {
      setImportError(importErrorKey(err));
    } finally {
      setImporting(false);
      if (input.current) input.current.value = '';
    }
  };

  return (
    <AppShell title={t('dictionary.title')} back="/settings" width="reading">
      <SettingsGroup>
        {records?.map((record, index) => {
          const kindKey = KIND_LABEL_KEYS[record.kind];
          const kind = kindKey ? t(kindKey) : record.kind;
          return (
            <li key={record.id} className="settings-row dictionary-row">
              <span className="settings-text">
                <span className="settings-label">{record.name}</span>
                <span className="settings-hint">
                  {isInCloudOnly(record) ? `${kind} · ${t('dictionary.inCloud')}` : kind}
                </span>
              </span>
              <span className="dictionary-actions">
                <button
                  type="button"
                  className="button"
                  aria-label={t('dictionary.moveUpNamed', { name: record.name })}
                  disabled={index === 0}
                  onClick={() => move(index, -1)}
                >
                  ↑
                </button>
                <button
                  type="button"
                  className="button"
                  aria-label={t('dictionary.moveDownNamed', { name: record.name })}
                  disabled={index === records.length - 1}
                  onClick={() => move(index, 1)}
                >
                  ↓
                </button>
                {record.kind !== 'web' && (
                  <button
                    type="button"
                    className="button"
                    aria-label={t('dictionary.removeNamed', { name: record.name })}
                    onClick={() => remove(record)}
                  >
                    {t('dictionary.remove')}
                  </button>
                )}
                <input
                  type="checkbox"
                  role="switch"
                  aria-label={record.name}
                  checked={record.enabled}
                  onChange={(e) => toggle(record, e.currentTarget.checked)}
                />
              </span>
            </li>
          );
        })}
      </SettingsGroup>
      <div className="dictionary-import">
        <input
          ref={input}
          type="file"
          multiple
          accept={IMPORT_ACCEPT}
          hidden
          data-testid="dictionary-files"
          onChange={(e) => void importFiles([...(e.currentTarget.files ?? [])])}
        />
        <button type="button" className="button" disabled={importing} onClick={() => input.current?.click()}>
          {importing ? t('dictionary.importing') : t('dictionary.import')}
        </button>
        <p className="settings-hint">{t('dictionary.importHint')}</p>
        {importError && (
          <p className="settings-hint" role="alert">
            {t(importError)}
          </p>
        )}
      </div>
    </AppShell>
  );
}
