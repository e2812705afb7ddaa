// Host events raised again on the window, so that any screen can follow them
// with a plain event listener.

import { listen } from '../host/ipc';

/**
 * A relay for one host event: subscribes once per page; a subscription the
 * host refused is tried again on the next call.
 */
export function hostEventRelay(event: string): (win?: Window) => Promise<unknown> {
  let relaying: Promise<unknown> | null = null;
  return (win: Window = window) => {
    if (!relaying) {
      const pending = listen(event, () => {
        win.dispatchEvent(new Event(event));
      });
      relaying = pending;
      pending.catch(() => {
        if (relaying === pending) relaying = null;
      });
    }
    return relaying.catch(() => undefined);
  };
}
