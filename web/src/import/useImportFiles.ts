// The import queue of a screen: files are read and imported one at a time
// (a book can be large, and the core imports one file per call), each with
// its own progress and cancellation. Finished entries leave the list after
// five seconds, failures included, as the library shows its import errors.

import { useCallback, useEffect, useRef, useState } from 'react';

import { useI18n, type I18nValue } from '../i18n/I18nProvider';
import { newImportId } from '../platform/import-id';
import {
  baseName,
  cancelPathImport,
  ImportCancelled,
  importBookBytes,
  importBookPath,
  PATH_IMPORT_PROGRESS_EVENT,
  pathImportProgress,
  pathImportShare,
  readFileBytes,
  relayPathImportProgress,
  type ImportResult,
} from './api';

export type ImportState = 'queued' | 'reading' | 'importing' | 'done' | 'failed';

export interface ImportJob {
  id: number;
  name: string;
  state: ImportState;
  /** 0 to 1; reading the file is the first half, the import the second. */
  progress: number;
  /** The text to show for a failure. */
  error?: string;
  hash?: string;
  audio?: boolean;
}

export interface ImportFilesOptions {
  enrichOnline?: boolean;
  /** Called once per batch with the books it imported, in order. */
  onBatchDone?: (imported: ImportJob[], batchSize: number) => void;
}

export const FINISHED_VISIBLE_MS = 5000;

/**
 * Imports a path under an id of its own, following the core's progress reports; aborting
 * `signal` tells the core to stop (it then answers code "cancelled").
 */
export async function importPathFollowed(
  path: string,
  enrichOnline: boolean,
  signal: AbortSignal,
  onShare: (share: number) => void,
): Promise<ImportResult> {
  const importId = newImportId();
  let converted = false;
  const onProgress = () => {
    pathImportProgress(importId).then(
      (progress) => {
        if (!progress || signal.aborted) return;
        if (progress.phase === 'converting') converted = true;
        onShare(pathImportShare(progress, converted));
      },
      () => {},
    );
  };
  const onAbort = () => {
    cancelPathImport(importId).catch(() => {});
  };
  window.addEventListener(PATH_IMPORT_PROGRESS_EVENT, onProgress);
  signal.addEventListener('abort', onAbort, { once: true });
  try {
    await relayPathImportProgress();
    if (signal.aborted) throw new ImportCancelled();
    return await importBookPath(path, enrichOnline, importId);
  } finally {
    window.removeEventListener(PATH_IMPORT_PROGRESS_EVENT, onProgress);
    signal.removeEventListener('abort', onAbort);
  }
}

/** The text a failed import shows: the translated key or code, else the core's message. */
export function importErrorText(result: Extract<ImportResult, { ok: false }>, t: I18nValue['t']): string {
  if (result.errorKey === 'reader.comicEncrypted') return t('import.error.comicEncrypted');
  if (result.errorKey === 'reader.comicFailed') return t('import.error.comicFailed');
  if (result.code === 'not_available') return t('import.error.audioNotAvailable');
  if (result.code === 'transport') return t('import.error.failed', { message: result.message });
  return result.message;
}

/** A file the page holds, or a path the core reads itself (desktop dialog). */
type Source = { file: File } | { path: string };

interface Pending {
  id: number;
  name: string;
  source: Source;
  batch: number;
  controller: AbortController;
}

export function useImportFiles(options: ImportFilesOptions = {}) {
  const { t } = useI18n();
  const [jobs, setJobs] = useState<ImportJob[]>([]);
  const queue = useRef<Pending[]>([]);
  const running = useRef(false);
  const nextId = useRef(1);
  const nextBatch = useRef(1);
  const batches = useRef(new Map<number, { size: number; left: number; imported: ImportJob[] }>());
  const timers = useRef(new Set<ReturnType<typeof setTimeout>>());
  const controllers = useRef(new Map<number, AbortController>());
  const mounted = useRef(true);
  const optionsRef = useRef(options);
  optionsRef.current = options;
  const tRef = useRef(t);
  tRef.current = t;

  useEffect(() => {
    mounted.current = true;
    const pendingTimers = timers.current;
    const running = controllers.current;
    return () => {
      mounted.current = false;
      for (const controller of running.values()) controller.abort();
      for (const timer of pendingTimers) clearTimeout(timer);
    };
  }, []);

  const update = useCallback((id: number, change: Partial<ImportJob>) => {
    if (!mounted.current) return;
    setJobs((list) => list.map((j) => (j.id === id ? { ...j, ...change } : j)));
  }, []);

  const removeLater = useCallback((id: number) => {
    const timer = setTimeout(() => {
      timers.current.delete(timer);
      if (mounted.current) setJobs((list) => list.filter((j) => j.id !== id));
    }, FINISHED_VISIBLE_MS);
    timers.current.add(timer);
  }, []);

  const finishInBatch = useCallback((p: Pending, job: ImportJob | null) => {
    const batch = batches.current.get(p.batch);
    if (!batch) return;
    if (job) batch.imported.push(job);
    batch.left -= 1;
    if (batch.left === 0) {
      batches.current.delete(p.batch);
      if (mounted.current) optionsRef.current.onBatchDone?.(batch.imported, batch.size);
    }
  }, []);

  const runOne = useCallback(
    async (p: Pending) => {
      const { signal } = p.controller;
      try {
        const enrichOnline = optionsRef.current.enrichOnline ?? true;
        let result: ImportResult;
        if ('path' in p.source) {
          // Nothing to read here: the core copies the file from disk.
          update(p.id, { state: 'importing', progress: 0 });
          result = await importPathFollowed(p.source.path, enrichOnline, signal, (share) =>
            update(p.id, { progress: share }),
          );
        } else {
          const { file } = p.source;
          update(p.id, { state: 'reading' });
          const bytes = await readFileBytes(file, (share) => update(p.id, { progress: share / 2 }), signal);
          if (signal.aborted) throw new ImportCancelled();
          update(p.id, { state: 'importing', progress: 0.5 });
          result = await importBookBytes(file.name, file.type, bytes, enrichOnline);
        }
        // A cancelled import is not an error: its answer is dropped.
        if (signal.aborted || (!result.ok && result.code === 'cancelled')) throw new ImportCancelled();
        if (result.ok) {
          const done = { state: 'done' as const, progress: 1, hash: result.hash, audio: result.audio };
          update(p.id, done);
          finishInBatch(p, { id: p.id, name: p.name, ...done });
        } else {
          update(p.id, { state: 'failed', progress: 1, error: importErrorText(result, tRef.current) });
          finishInBatch(p, null);
        }
        removeLater(p.id);
      } catch (err) {
        if (err instanceof ImportCancelled || signal.aborted) {
          finishInBatch(p, null);
          return;
        }
        update(p.id, {
          state: 'failed',
          progress: 1,
          error: tRef.current('import.error.failed', { message: err instanceof Error ? err.message : String(err) }),
        });
        finishInBatch(p, null);
        removeLater(p.id);
      }
    },
    [finishInBatch, removeLater, update],
  );

  const pump = useCallback(async () => {
    if (running.current) return;
    running.current = true;
    try {
      for (let p = queue.current.shift(); p; p = queue.current.shift()) {
        if (!p.controller.signal.aborted) await runOne(p);
        controllers.current.delete(p.id);
      }
    } finally {
      running.current = false;
    }
  }, [runOne]);

  const enqueue = useCallback(
    (sources: Source[]) => {
      if (sources.length === 0) return;
      const batch = nextBatch.current++;
      batches.current.set(batch, { size: sources.length, left: sources.length, imported: [] });
      const added: ImportJob[] = [];
      for (const source of sources) {
        const id = nextId.current++;
        const name = 'path' in source ? baseName(source.path) : source.file.name;
        const controller = new AbortController();
        controllers.current.set(id, controller);
        queue.current.push({ id, name, source, batch, controller });
        added.push({ id, name, state: 'queued', progress: 0 });
      }
      setJobs((current) => [...current, ...added]);
      void pump();
    },
    [pump],
  );

  const importFiles = useCallback(
    (files: FileList | readonly File[]) => enqueue(Array.from(files, (file) => ({ file }))),
    [enqueue],
  );

  /** Paths from the desktop window's file dialog, imported one by one. */
  const importPaths = useCallback((paths: readonly string[]) => enqueue(paths.map((path) => ({ path }))), [enqueue]);

  const cancel = useCallback(
    (id: number) => {
      const waiting = queue.current.find((p) => p.id === id);
      if (waiting) {
        queue.current = queue.current.filter((p) => p.id !== id);
        finishInBatch(waiting, null);
      }
      // A running job ends through its own cancellation path.
      controllers.current.get(id)?.abort();
      controllers.current.delete(id);
      setJobs((list) => list.filter((j) => j.id !== id));
    },
    [finishInBatch],
  );

  return { jobs, importFiles, importPaths, cancel };
}
