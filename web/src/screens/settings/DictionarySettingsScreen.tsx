// "/settings/dictionary": the dictionaries looked up when a word is tapped:
// their order, on/off switches, removal of imported ones, and importing
// StarDict or MDict files (all files of one dictionary selected at once).
// In the desktop window the files are chosen in the system's dialog and the
// core reads them by path; in a browser their bytes are sent. Either way the
// import's progress is followed under an id of its own.

import { useCallback, useEffect, useRef, useState } from 'react';

import {
  IMPORT_ACCEPT,
  importDictionaryFiles,
  importDictionaryPaths,
  importErrorKey,
  isInCloudOnly,
  listDictionaries,
  moved,
  orderDictionaries,
  removeDictionary,
  setDictionaryEnabled,
  type DictionaryRecord,
} from '../../dictionary/api';
import {
  IMPORT_PROGRESS_EVENT,
  importProgress,
  newImportId,
  progressPercent,
  relayImportProgress,
  type ImportProgress,
} from '../../dictionary/import-progress';
import { useI18n } from '../../i18n/I18nProvider';
import { pickFiles, type PickedFiles } from '../../platform/file-picker';
import { AppShell } from '../../shell/AppShell';
import { SettingsGroup } from './controls';
import '../../dictionary/dictionary.css';

const KIND_LABEL_KEYS: Readonly<Record<string, string>> = {
  web: 'dictionary.kind.web',
  stardict: 'dictionary.kind.stardict',
  mdict: 'dictionary.kind.mdict',
};

const PROGRESS_KEYS: Readonly<Record<ImportProgress['phase'], string>> = {
  copying: 'dictionary.progress.copying',
  compressing: 'dictionary.progress.compressing',
  indexing: 'dictionary.progress.indexing',
};

export function DictionarySettingsScreen() {
  const { t } = useI18n();
  const [records, setRecords] = useState<DictionaryRecord[] | undefined>();
  const [importing, setImporting] = useState(false);
  const [importError, setImportError] = useState<string | undefined>();
  const [progress, setProgress] = useState<ImportProgress | null>(null);
  // The import whose progress is shown; answers for any other are dropped.
  const running = useRef<string | null>(null);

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

  const runImport = async (picked: PickedFiles) => {
    const importId = newImportId();
    running.current = importId;
    setImporting(true);
    setImportError(undefined);
    setProgress(null);
    const onProgress = () => {
      importProgress(importId).then(
        (p) => {
          if (p && running.current === importId) setProgress(p);
        },
        () => {},
      );
    };
    window.addEventListener(IMPORT_PROGRESS_EVENT, onProgress);
    try {
      await relayImportProgress();
      if (picked.kind === 'paths') {
        await importDictionaryPaths(picked.paths, importId);
      } else {
        await importDictionaryFiles(picked.files, importId);
      }
      await reload();
    } catch (err) {
      setImportError(importErrorKey(err));
    } finally {
      window.removeEventListener(IMPORT_PROGRESS_EVENT, onProgress);
      running.current = null;
      setProgress(null);
      setImporting(false);
    }
  };

  const chooseFiles = async () => {
    const picked = await pickFiles({
      accept: IMPORT_ACCEPT.split(','),
      multiple: true,
      title: t('dictionary.import'),
    });
    if (!picked) return;
    if (picked.kind === 'files' && picked.files.length === 0) return;
    await runImport(picked);
  };

  const percent = progressPercent(progress);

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
        <button type="button" className="button" disabled={importing} onClick={() => void chooseFiles()}>
          {importing ? t('dictionary.importing') : t('dictionary.import')}
        </button>
        {importing && progress && (
          <div className="dictionary-progress">
            <progress max={100} value={percent} aria-label={t(PROGRESS_KEYS[progress.phase], { percent })} />
            <span className="settings-hint" aria-live="polite">
              {t(PROGRESS_KEYS[progress.phase], { percent })}
            </span>
          </div>
        )}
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
