// The import button: the page's file input (the desktop window shows the
// system's file dialog for it), several files at once, filtered to the
// files the import takes.

import { useRef, type ChangeEvent } from 'react';

import { useI18n } from '../i18n/I18nProvider';
import { BOOK_ACCEPT } from './api';

export function ImportButton({ onFiles, className }: { onFiles: (files: File[]) => void; className?: string }) {
  const { t } = useI18n();
  const input = useRef<HTMLInputElement>(null);
  const picked = (e: ChangeEvent<HTMLInputElement>) => {
    const files = Array.from(e.target.files ?? []);
    // Cleared so that picking the same file again fires another change.
    e.target.value = '';
    if (files.length) onFiles(files);
  };
  return (
    <>
      <button type="button" className={className ?? 'import-button'} onClick={() => input.current?.click()}>
        {t('import.pick')}
      </button>
      <input
        ref={input}
        type="file"
        multiple
        accept={BOOK_ACCEPT}
        hidden
        data-testid="import-file-input"
        onChange={picked}
      />
    </>
  );
}
