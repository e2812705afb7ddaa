import { afterEach, describe, expect, it } from 'vitest';

import { HostCommandError } from '../host/ipc';
import { fakeDesktopChannel } from '../host/test-channel';
import { importErrorKey, isInCloudOnly, lookupWord, moved } from './api';

afterEach(() => {
  delete window.__MIREL_IPC__;
});

describe('dictionary api', () => {
  it('moves an item within the list bounds', () => {
    expect(moved(['a', 'b', 'c'], 2, -1)).toEqual(['a', 'c', 'b']);
    expect(moved(['a', 'b', 'c'], 0, -1)).toEqual(['a', 'b', 'c']);
    expect(moved(['a', 'b', 'c'], 0, 5)).toEqual(['b', 'c', 'a']);
  });

  it('knows records that are only in the cloud', () => {
    const base = { id: 'x', kind: 'stardict' as const, name: 'X', enabled: true, order: 1 };
    expect(isInCloudOnly({ ...base, blobHashes: { ifo: 'h' } })).toBe(true);
    expect(isInCloudOnly({ ...base, blobHashes: { ifo: 'h' }, files: { ifo: 'h' } })).toBe(false);
    expect(isInCloudOnly({ ...base, blobHashes: { mdx: 'h' }, mdict: { mdx: 'h' } })).toBe(false);
    expect(isInCloudOnly(base)).toBe(false);
  });

  it('maps import failures to their message', () => {
    expect(importErrorKey(new HostCommandError('incomplete', ''))).toBe('dictionary.importIncomplete');
    expect(importErrorKey(new HostCommandError('version', ''))).toBe('dictionary.importFailed');
    expect(importErrorKey(new Error('x'))).toBe('dictionary.importFailed');
  });

  it('looks words up through the core', async () => {
    const calls: unknown[] = [];
    window.__MIREL_IPC__ = fakeDesktopChannel((command, args) => {
      calls.push({ command, args });
      return [{ dictionaryId: 'd', dictionaryName: 'D', kind: 'stardict', entries: [{ word: 'run', text: 'x' }] }];
    });
    const groups = await lookupWord('running', 'en');
    expect(groups[0]!.entries[0]!.word).toBe('run');
    expect(calls).toEqual([{ command: 'dictionary.lookup', args: { word: 'running', lang: 'en', exact: false } }]);
  });
});
