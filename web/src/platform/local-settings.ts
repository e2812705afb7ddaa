// The local key-value settings storage: small texts that live outside the
// settings record (theme, tap zones, the older keys of the one-time moves…).
//
// The host hands the page a snapshot before the application script runs, so
// reads are synchronous. Writes change the page's copy at once and go to the
// host in the order they were made; a failed write is ignored, as it is for
// every key kept here.

import { invoke } from '../host/ipc';

export type LocalSettingsListener = (key: string, value: string | null) => void;

export interface LocalSettings {
  /** The stored text, or null when the key is absent. */
  getItem(key: string): string | null;
  setItem(key: string, value: string): void;
  removeItem(key: string): void;
  /** Called after every change made in this page; returns the unsubscribe. */
  subscribe(listener: LocalSettingsListener): () => void;
  /** Settles once every write made so far has been answered. */
  flushed(): Promise<void>;
}

type Send = (command: string, args: Record<string, unknown>) => Promise<unknown>;

function copyOfSnapshot(snapshot: unknown): Map<string, string> {
  const values = new Map<string, string>();
  if (snapshot === null || typeof snapshot !== 'object' || Array.isArray(snapshot)) return values;
  for (const [key, value] of Object.entries(snapshot as Record<string, unknown>)) {
    if (typeof value === 'string') values.set(key, value);
  }
  return values;
}

/** A storage over `snapshot` whose writes go through `send`. */
export function createLocalSettings(snapshot: unknown, send: Send = invoke): LocalSettings {
  const values = copyOfSnapshot(snapshot);
  const listeners = new Set<LocalSettingsListener>();
  let writes: Promise<void> = Promise.resolve();

  const write = (command: string, args: Record<string, unknown>) => {
    writes = writes.then(() =>
      send(command, args).then(
        () => undefined,
        () => undefined,
      ),
    );
  };
  const notify = (key: string, value: string | null) => {
    for (const listener of [...listeners]) listener(key, value);
  };

  return {
    getItem: (key) => values.get(key) ?? null,
    setItem(key, value) {
      values.set(key, value);
      write('prefs.set', { key, value });
      notify(key, value);
    },
    removeItem(key) {
      const had = values.delete(key);
      write('prefs.remove', { key });
      if (had) notify(key, null);
    },
    subscribe(listener) {
      listeners.add(listener);
      return () => {
        listeners.delete(listener);
      };
    },
    flushed: () => writes,
  };
}

let pageStorage: LocalSettings | null = null;

/** The page's storage, made from the host's snapshot on first use. */
export function localSettings(): LocalSettings {
  pageStorage ??= createLocalSettings(typeof window !== 'undefined' ? window.__MIREL_PREFS__ : undefined);
  return pageStorage;
}

/** Tests only: forgets the page's storage so the next use reads the snapshot again. */
export function resetLocalSettingsForTests(): void {
  pageStorage = null;
}
