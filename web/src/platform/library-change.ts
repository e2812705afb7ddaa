// The host's "mirel:library-change" event, raised again on the window so that
// any screen can refresh with a plain event listener.

import { hostEventRelay } from './host-event-relay';

export const LIBRARY_CHANGE_EVENT = 'mirel:library-change';

/** Subscribes once per page; a subscription the host refused is tried again on the next call. */
export const relayLibraryChanges = hostEventRelay(LIBRARY_CHANGE_EVENT);
