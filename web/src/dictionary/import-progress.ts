// Progress of a dictionary import. The core raises the host event
// "mirel:dictionary-import-progress" at every visible step of any import; a
// screen that started an import under its own id asks for that import's
// state when it hears the event.

import { invoke } from '../host/ipc';
import { hostEventRelay } from '../platform/host-event-relay';

export const IMPORT_PROGRESS_EVENT = 'mirel:dictionary-import-progress';

/**
 * "copying": bytes of the chosen files stored; "compressing": bytes of a large dictionary's
 * text rewritten for quick look-ups; "indexing": bytes of the word index built.
 */
export interface ImportProgress {
  importId: string;
  phase: 'copying' | 'compressing' | 'indexing';
  done: number;
  total: number;
}

/** Subscribes once per page; a subscription the host refused is tried again on the next call. */
export const relayImportProgress = hostEventRelay(IMPORT_PROGRESS_EVENT);

/** The state of a running import, or null when it is not running (any more). */
export function importProgress(importId: string): Promise<ImportProgress | null> {
  return invoke<ImportProgress | null>('dictionary.importProgress', { importId });
}

export { newImportId } from '../platform/import-id';

/** Whole percent done, 0 when nothing is known yet. */
export function progressPercent(progress: ImportProgress | null | undefined): number {
  if (!progress || progress.total <= 0) return 0;
  return Math.min(100, Math.floor((progress.done * 100) / progress.total));
}
