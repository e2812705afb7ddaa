// The host's "mirel:library-change" event, raised again on the window so that
// any screen can refresh with a plain event listener.

import { listen } from '../host/ipc';

export const LIBRARY_CHANGE_EVENT = 'mirel:library-change';

let relaying: Promise<unknown> | null = null;

/** Subscribes once per page; a subscription the host refused is tried again on the next call. */
export function relayLibraryChanges(win: Window = window): Promise<unknown> {
  if (!relaying) {
    const pending = listen(LIBRARY_CHANGE_EVENT, () => {
      win.dispatchEvent(new Event(LIBRARY_CHANGE_EVENT));
    });
    relaying = pending;
    pending.catch(() => {
      if (relaying === pending) relaying = null;
    });
  }
  return relaying.catch(() => undefined);
}
