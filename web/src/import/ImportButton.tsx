// The import button: the system's file dialog in the desktop window (the
// core then reads the chosen paths itself), a file input elsewhere; several
// files at once, filtered to the files the import takes.

import { useContext } from 'react';

import { useI18n } from '../i18n/I18nProvider';
import { pickFiles } from '../platform/file-picker';
import { bookAccept } from './api';
import { ImportPathsContext } from './ImportDropZone';

export function ImportButton({
  onFiles,
  onPaths,
  className,
}: {
  onFiles: (files: File[]) => void;
  /** Paths from the desktop dialog; by default the surrounding drop zone's queue. */
  onPaths?: (paths: readonly string[]) => void;
  className?: string;
}) {
  const { t } = useI18n();
  const zonePaths = useContext(ImportPathsContext);
  const takePaths = onPaths ?? zonePaths;
  const pick = async () => {
    // Without the core's answer the picker shows every file; the import still refuses what it cannot read.
    const accept = await bookAccept().then(
      (list) => list.split(','),
      (err: unknown) => {
        console.warn('Could not read the accepted file types', err);
        return [];
      },
    );
    const picked = await pickFiles({ accept, multiple: true });
    if (!picked) return;
    if (picked.kind === 'files') onFiles(picked.files);
    else takePaths?.(picked.paths);
  };
  return (
    <button type="button" className={className ?? 'import-button'} onClick={() => void pick()}>
      {t('import.pick')}
    </button>
  );
}
