// One row per file being imported: its name, a progress bar, and a cancel
// button while it runs, or the failure text once it failed.

import { useI18n } from '../i18n/I18nProvider';
import type { ImportJob } from './useImportFiles';

export function ImportProgressList({ jobs, onCancel }: { jobs: readonly ImportJob[]; onCancel: (id: number) => void }) {
  const { t } = useI18n();
  if (jobs.length === 0) return null;
  return (
    <ul className="import-progress" aria-label={t('import.listLabel')}>
      {jobs.map((job) => {
        const running = job.state === 'queued' || job.state === 'reading' || job.state === 'importing';
        return (
          <li key={job.id} className={`import-progress__row import-progress__row--${job.state}`}>
            <span className="import-progress__name">{job.name}</span>
            <progress
              className="import-progress__bar"
              max={1}
              value={job.progress}
              aria-label={t('import.progressLabel', { name: job.name })}
            />
            {running && (
              <>
                <span className="import-progress__state">
                  {job.state === 'importing' ? t('import.importing') : t('import.reading')}
                </span>
                <button type="button" className="import-progress__cancel" onClick={() => onCancel(job.id)}>
                  {t('import.cancel')}
                </button>
              </>
            )}
            {job.state === 'done' && <span className="import-progress__state">{t('import.done')}</span>}
            {job.state === 'failed' && (
              <span className="import-progress__error" role="alert">
                {job.error}
              </span>
            )}
          </li>
        );
      })}
    </ul>
  );
}
