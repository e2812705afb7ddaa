// Import calls to the core: the file's bytes travel raw beside {fileName},
// never as a JSON array.

import { HostCommandError, invoke } from '../host/ipc';
import { hostEventRelay } from '../platform/host-event-relay';

/**
 * The file picker's filter ("." extensions joined by commas): every book,
 * comic and audio file the import takes, as the core's import names them.
 */
export const bookAccept = () => invoke<string>('import.accept');

/** A title as the library shows it: the core strips a book-file extension the way the import did. */
export const displayTitle = (title: string) => invoke<string>('import.displayTitle', { title });

export interface ImportSuccess {
  ok: true;
  hash: string;
  file: { name: string; type: string; size: number };
  audio: boolean;
}

export interface ImportFailure {
  ok: false;
  /** A message key of the comic conversion ("reader.comicEncrypted", "reader.comicFailed"). */
  errorKey?: string;
  message: string;
  code?: string;
}

export type ImportResult = ImportSuccess | ImportFailure;

export async function importBookBytes(
  fileName: string,
  type: string,
  bytes: Uint8Array,
  enrichOnline: boolean,
): Promise<ImportResult> {
  try {
    return await invoke<ImportResult>('import.importFile', { fileName, type, enrichOnline }, bytes);
  } catch (err) {
    if (err instanceof HostCommandError) return { ok: false, code: err.code, message: err.message };
    return { ok: false, code: 'transport', message: err instanceof Error ? err.message : String(err) };
  }
}

/**
 * Imports a file by its path (the desktop dialog's answer): the core reads it from disk. Under
 * `importId` its progress can be asked and it can be cancelled; a cancelled import answers
 * code "cancelled".
 */
export async function importBookPath(path: string, enrichOnline: boolean, importId?: string): Promise<ImportResult> {
  try {
    return await invoke<ImportResult>('import.importPath', { path, enrichOnline, ...(importId ? { importId } : {}) });
  } catch (err) {
    if (err instanceof HostCommandError) return { ok: false, code: err.code, message: err.message };
    return { ok: false, code: 'transport', message: err instanceof Error ? err.message : String(err) };
  }
}

/** Raised by the host at each visible step of an import from a path. */
export const PATH_IMPORT_PROGRESS_EVENT = 'mirel:import-progress';

/** "converting": bytes of a comic archive read; "copying": bytes stored. */
export interface PathImportProgress {
  importId: string;
  phase: 'converting' | 'copying';
  done: number;
  total: number;
}

export const relayPathImportProgress = hostEventRelay(PATH_IMPORT_PROGRESS_EVENT);

/** The state of a running import from a path, or null when it is not running (any more). */
export function pathImportProgress(importId: string): Promise<PathImportProgress | null> {
  return invoke<PathImportProgress | null>('import.importProgress', { importId });
}

/** Tells a running import from a path to stop; false when it was not running. */
export async function cancelPathImport(importId: string): Promise<boolean> {
  const answer = await invoke<{ cancelled: boolean }>('import.cancel', { importId });
  return answer.cancelled;
}

/**
 * The share of the work done (0 to 1): a comic archive is converted (first half) and then
 * copied (second half); anything else is only copied.
 */
export function pathImportShare(progress: PathImportProgress, converted: boolean): number {
  const part = progress.total > 0 ? Math.min(1, progress.done / progress.total) : 1;
  if (progress.phase === 'converting') return part / 2;
  return converted ? 0.5 + part / 2 : part;
}

/** The file name of a path, for the progress list. */
export function baseName(path: string): string {
  const parts = path.split(/[\\/]/);
  return parts[parts.length - 1] || path;
}

/** Thrown when a read is cancelled; callers drop it silently. */
export class ImportCancelled extends Error {
  constructor() {
    super('cancelled');
    this.name = 'ImportCancelled';
  }
}

/** The file's bytes, reporting the share read so far (0 to 1). */
export function readFileBytes(
  file: Blob,
  onProgress: (share: number) => void,
  signal: AbortSignal,
): Promise<Uint8Array> {
  return new Promise((resolve, reject) => {
    if (signal.aborted) {
      reject(new ImportCancelled());
      return;
    }
    const reader = new FileReader();
    const onAbort = () => reader.abort();
    signal.addEventListener('abort', onAbort, { once: true });
    reader.onprogress = (e) => {
      if (e.lengthComputable && e.total > 0) onProgress(e.loaded / e.total);
    };
    reader.onload = () => {
      signal.removeEventListener('abort', onAbort);
      onProgress(1);
      resolve(new Uint8Array(reader.result as ArrayBuffer));
    };
    reader.onabort = () => reject(new ImportCancelled());
    reader.onerror = () => {
      signal.removeEventListener('abort', onAbort);
      reject(reader.error ?? new Error('The file could not be read'));
    };
    reader.readAsArrayBuffer(file);
  });
}
