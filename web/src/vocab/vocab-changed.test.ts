import { describe, it } from 'vitest';

import { expectRelaysHostEvent } from '../host/test-relay';
import { relayVocabChanges, VOCAB_CHANGED_EVENT } from './vocab-changed';

describe('relayVocabChanges', () => {
  it('subscribes once and raises each host event on the window', async () => {
    await expectRelaysHostEvent(relayVocabChanges, 'mirel:vocab-changed', VOCAB_CHANGED_EVENT);
  });
});
