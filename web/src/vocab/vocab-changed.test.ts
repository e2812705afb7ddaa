import { describe, expect, it, vi } from 'vitest';

import { fakeDesktopChannel } from '../host/test-channel';
import { relayVocabChanges, VOCAB_CHANGED_EVENT } from './vocab-changed';

describe('relayVocabChanges', () => {
  it('subscribes once and raises each host event on the window', async () => {
    let handler = 0;
    const channel = fakeDesktopChannel((command, args) => {
      if (command !== 'plugin:event|listen') return { ok: false, code: 'x', message: 'unexpected' };
      expect(args.event).toBe('mirel:vocab-changed');
      handler = args.handler as number;
      return 9;
    });
    const invoke = vi.spyOn(channel, 'invoke');
    window.__MIREL_IPC__ = channel;
    await relayVocabChanges(window);
    await relayVocabChanges(window);
    expect(invoke).toHaveBeenCalledTimes(1);

    const seen = vi.fn();
    window.addEventListener(VOCAB_CHANGED_EVENT, seen);
    window.__MIREL_IPC_DELIVER__!({ event: 'mirel:vocab-changed', id: 9, payload: null, handler });
    window.removeEventListener(VOCAB_CHANGED_EVENT, seen);
    expect(seen).toHaveBeenCalledTimes(1);
    delete window.__MIREL_IPC__;
  });
});
