// The host's key-value store files. Only the host reads a file; the interface
// keeps one, "mirel-auth.json", for the account session.
//
// A file is opened once per page: concurrent first uses share the pending
// open, and a failed open is forgotten so that the next use retries. Every
// change is saved at once rather than left to the host's delayed write-back.

import { invoke } from './ipc';

export const AUTH_STORE_FILE = 'mirel-auth.json';

export interface KeyValueStore {
  /** The stored value, or null when the key is absent. */
  getItem(key: string): Promise<unknown>;
  setItem(key: string, value: unknown): Promise<void>;
  removeItem(key: string): Promise<void>;
}

const openStores = new Map<string, Promise<number>>();

function storeId(path: string): Promise<number> {
  let pending = openStores.get(path);
  if (!pending) {
    pending = invoke<number>('plugin:store|load', { path });
    openStores.set(path, pending);
    pending.catch(() => {
      if (openStores.get(path) === pending) openStores.delete(path);
    });
  }
  return pending;
}

export function openKeyValueStore(path: string): KeyValueStore {
  return {
    async getItem(key) {
      const rid = await storeId(path);
      const answer = await invoke('plugin:store|get', { rid, key });
      if (!Array.isArray(answer)) return null;
      const [value, exists] = answer as [unknown, boolean];
      return exists ? value : null;
    },
    async setItem(key, value) {
      const rid = await storeId(path);
      await invoke('plugin:store|set', { rid, key, value });
      await invoke('plugin:store|save', { rid });
    },
    async removeItem(key) {
      const rid = await storeId(path);
      await invoke('plugin:store|delete', { rid, key });
      await invoke('plugin:store|save', { rid });
    },
  };
}

/** The account session's storage. */
export function authStore(): KeyValueStore {
  return openKeyValueStore(AUTH_STORE_FILE);
}
