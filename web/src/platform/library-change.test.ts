import { describe, it } from 'vitest';

import { expectRelaysHostEvent } from '../host/test-relay';
import { relayLibraryChanges } from './library-change';

describe('relayLibraryChanges', () => {
  it('subscribes once and raises each host event on the window', async () => {
    await expectRelaysHostEvent(relayLibraryChanges, 'mirel:library-change', 'mirel:library-change');
  });
});
