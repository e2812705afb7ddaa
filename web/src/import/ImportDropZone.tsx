// Drag and drop of book files onto a screen (the library): the wrapped
// content takes the files, shows a hint while files are over it, and lists
// the imports' progress. A single imported book opens in the reader (an
// audiobook in the listening screen), as after picking one file.

import { createContext, useState, type DragEvent, type ReactNode } from 'react';
import { useNavigate } from 'react-router';

import { useI18n } from '../i18n/I18nProvider';
import { ImportProgressList } from './ImportProgressList';
import { useImportFiles, type ImportJob } from './useImportFiles';
import './import.css';
import { openBookHref } from '../reader/reader-link';

export function openPathFor(job: ImportJob): string {
  return openBookHref(job.hash ?? '', Boolean(job.audio));
}

/** The queue's entry point for paths, for an import button inside the zone. */
export const ImportPathsContext = createContext<((paths: readonly string[]) => void) | null>(null);

const hasFiles = (e: DragEvent) => Array.from(e.dataTransfer?.types ?? []).includes('Files');

export function ImportDropZone({
  children,
  enrichOnline = true,
  openSingleBook = true,
  renderPicker,
}: {
  children: ReactNode;
  enrichOnline?: boolean;
  openSingleBook?: boolean;
  /** Where the screen puts its import button; given the queue's entry point. */
  renderPicker?: (importFiles: (files: File[]) => void) => ReactNode;
}) {
  const { t } = useI18n();
  const navigate = useNavigate();
  const [over, setOver] = useState(false);
  const { jobs, importFiles, importPaths, cancel } = useImportFiles({
    enrichOnline,
    onBatchDone: (imported, size) => {
      if (openSingleBook && size === 1 && imported.length === 1) void navigate(openPathFor(imported[0]!));
    },
  });

  const onDragOver = (e: DragEvent) => {
    if (!hasFiles(e)) return;
    e.preventDefault();
    e.dataTransfer.dropEffect = 'copy';
    setOver(true);
  };
  const onDrop = (e: DragEvent) => {
    if (!hasFiles(e)) return;
    e.preventDefault();
    setOver(false);
    importFiles(Array.from(e.dataTransfer.files));
  };

  return (
    <div
      className={`import-drop-zone${over ? ' import-drop-zone--over' : ''}`}
      data-testid="import-drop-zone"
      onDragOver={onDragOver}
      onDragLeave={() => setOver(false)}
      onDrop={onDrop}
    >
      <ImportPathsContext.Provider value={importPaths}>{renderPicker?.(importFiles)}</ImportPathsContext.Provider>
      {children}
      {over && <div className="import-drop-zone__hint">{t('import.dropHint')}</div>}
      <ImportProgressList jobs={jobs} onCancel={cancel} />
    </div>
  );
}
