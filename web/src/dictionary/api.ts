// The dictionary catalogue as the core keeps it ("dictionary.*" commands):
// listing, importing StarDict and MDict files, switching on and off, ordering
// and removing. Look-ups go through `lookupWord`.

import { HostCommandError, invoke } from '../host/ipc';
import type { ResultGroup } from '../lookup/lookup-types';

export const DICTIONARY_KINDS = ['builtin', 'stardict', 'mdict', 'dict', 'slob', 'web', 'learner'] as const;
export type DictionaryKind = (typeof DICTIONARY_KINDS)[number];

export interface DictionaryRecord {
  id: string;
  kind: DictionaryKind;
  name: string;
  enabled: boolean;
  order: number;
  lang?: string;
  files?: Record<string, string>;
  mdict?: Record<string, string>;
  blobHashes?: Record<string, string>;
}

/** The file chooser's filter for an import. */
export const IMPORT_ACCEPT = '.ifo,.idx,.dz,.syn,.mdx,.mdd';

export function listDictionaries(): Promise<DictionaryRecord[]> {
  return invoke<DictionaryRecord[]>('dictionary.list', {});
}

/** True for a record known from another device whose files are not here yet. */
export function isInCloudOnly(record: DictionaryRecord): boolean {
  return !!record.blobHashes && !record.files && !record.mdict;
}

/**
 * Sends the selected files' bytes one after another in a single call; with an
 * `importId` its progress can be followed (see import-progress.ts).
 */
export async function importDictionaryFiles(files: readonly File[], importId?: string): Promise<DictionaryRecord> {
  const parts = await Promise.all(files.map(async (f) => new Uint8Array(await f.arrayBuffer())));
  const total = parts.reduce((n, p) => n + p.byteLength, 0);
  const bytes = new Uint8Array(total);
  let at = 0;
  for (const p of parts) {
    bytes.set(p, at);
    at += p.byteLength;
  }
  const list = files.map((f, i) => ({ name: f.name, size: parts[i]!.byteLength }));
  const args: Record<string, unknown> = { files: list };
  if (importId !== undefined) args.importId = importId;
  return invoke<DictionaryRecord>('dictionary.import', args, bytes);
}

/** Imports files chosen in a native dialog by path: big dictionaries never travel as bytes. */
export function importDictionaryPaths(paths: readonly string[], importId?: string): Promise<DictionaryRecord> {
  const args: Record<string, unknown> = { paths };
  if (importId !== undefined) args.importId = importId;
  return invoke<DictionaryRecord>('dictionary.importFiles', args);
}

/** The message key of a failed import. */
export function importErrorKey(err: unknown): string {
  return err instanceof HostCommandError && err.code === 'incomplete'
    ? 'dictionary.importIncomplete'
    : 'dictionary.importFailed';
}

export function setDictionaryEnabled(id: string, enabled: boolean): Promise<DictionaryRecord> {
  return invoke<DictionaryRecord>('dictionary.enable', { id, enabled });
}

/** Gives each listed dictionary its position as `order`. */
export function orderDictionaries(ids: readonly string[]): Promise<DictionaryRecord[]> {
  return invoke<DictionaryRecord[]>('dictionary.order', { ids });
}

export function removeDictionary(id: string): Promise<boolean> {
  return invoke<boolean>('dictionary.remove', { id });
}

export function lookupWord(word: string, lang: string, exact = false): Promise<ResultGroup[]> {
  return invoke<ResultGroup[]>('dictionary.lookup', { word, lang, exact });
}

/** `items` with the one at `index` moved by `delta` places (kept inside the list). */
export function moved<T>(items: readonly T[], index: number, delta: number): T[] {
  const to = Math.max(0, Math.min(items.length - 1, index + delta));
  const out = [...items];
  out.splice(to, 0, ...out.splice(index, 1));
  return out;
}
