import { afterEach, describe, expect, it } from 'vitest';

import { fakeDesktopChannel } from '../host/test-channel';
import { expectRelaysHostEvent } from '../host/test-relay';
import {
  IMPORT_PROGRESS_EVENT,
  importProgress,
  newImportId,
  progressPercent,
  relayImportProgress,
} from './import-progress';

afterEach(() => {
  delete window.__MIREL_IPC__;
});

describe('dictionary import progress', () => {
  it('relays the host event to the window', async () => {
    await expectRelaysHostEvent(relayImportProgress, 'mirel:dictionary-import-progress', IMPORT_PROGRESS_EVENT);
  });

  it('asks the core for one import by its id', async () => {
    const calls: unknown[] = [];
    window.__MIREL_IPC__ = fakeDesktopChannel((command, args) => {
      calls.push({ command, args });
      return args.importId === 'a' ? { importId: 'a', phase: 'copying', done: 5, total: 10 } : null;
    });
    expect(await importProgress('a')).toEqual({ importId: 'a', phase: 'copying', done: 5, total: 10 });
    expect(await importProgress('b')).toBeNull();
    expect(calls[0]).toEqual({ command: 'dictionary.importProgress', args: { importId: 'a' } });
  });

  it('makes distinct ids and whole percentages', () => {
    expect(newImportId()).not.toBe(newImportId());
    expect(progressPercent(null)).toBe(0);
    expect(progressPercent({ importId: 'a', phase: 'copying', done: 0, total: 0 })).toBe(0);
    expect(progressPercent({ importId: 'a', phase: 'indexing', done: 1, total: 3 })).toBe(33);
    expect(progressPercent({ importId: 'a', phase: 'indexing', done: 3, total: 3 })).toBe(100);
    expect(progressPercent({ importId: 'a', phase: 'indexing', done: 9, total: 3 })).toBe(100);
  });
});
