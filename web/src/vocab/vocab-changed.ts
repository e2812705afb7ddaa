// The host's "mirel:vocab-changed" event (word states changed), raised again
// on the window so that the reader and screens can reload their states with
// a plain event listener.

import { listen } from '../host/ipc';

export const VOCAB_CHANGED_EVENT = 'mirel:vocab-changed';

let relaying: Promise<unknown> | null = null;

/** Subscribes once per page; a subscription the host refused is tried again on the next call. */
export function relayVocabChanges(win: Window = window): Promise<unknown> {
  if (!relaying) {
    const pending = listen(VOCAB_CHANGED_EVENT, () => {
      win.dispatchEvent(new Event(VOCAB_CHANGED_EVENT));
    });
    relaying = pending;
    pending.catch(() => {
      if (relaying === pending) relaying = null;
    });
  }
  return relaying.catch(() => undefined);
}
