// The host's "mirel:vocab-changed" event (word states changed), raised again
// on the window so that the reader and screens can reload their states with
// a plain event listener.

import { hostEventRelay } from '../platform/host-event-relay';

export const VOCAB_CHANGED_EVENT = 'mirel:vocab-changed';

/** Subscribes once per page; a subscription the host refused is tried again on the next call. */
export const relayVocabChanges = hostEventRelay(VOCAB_CHANGED_EVENT);
