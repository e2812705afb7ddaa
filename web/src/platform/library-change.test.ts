import { describe, expect, it, vi } from 'vitest';

import { fakeDesktopChannel } from '../host/test-channel';
import { relayLibraryChanges } from './library-change';

describe('relayLibraryChanges', () => {
  it('subscribes once and raises each host event on the window', async () => {
    let handler = 0;
    const channel = fakeDesktopChannel((command, args) => {
      if (command !== 'plugin:event|listen') return { ok: false, code: 'x', message: 'unexpected' };
      expect(args.event).toBe('mirel:library-change');
      handler = args.handler as number;
      return 7;
    });
    const invoke = vi.spyOn(channel, 'invoke');
    window.__MIREL_IPC__ = channel;
    await relayLibraryChanges(window);
    await relayLibraryChanges(window);
    expect(invoke).toHaveBeenCalledTimes(1);

    const seen = vi.fn();
    window.addEventListener('mirel:library-change', seen);
    window.__MIREL_IPC_DELIVER__!({ event: 'mirel:library-change', id: 7, payload: null, handler });
    window.removeEventListener('mirel:library-change', seen);
    expect(seen).toHaveBeenCalledTimes(1);
    delete window.__MIREL_IPC__;
  });
});
