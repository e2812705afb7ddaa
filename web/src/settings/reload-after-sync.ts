// Services that show parts of the settings record load it again after every
// completed sync, so that values from other devices appear.

import { useEffect, useRef } from 'react';

import { useLastSyncAt } from './sync-status';
import { loadSettings, type SystemSettings } from './settings-store';

export function useSettingsReloadAfterSync(onRecord: (record: SystemSettings) => void): void {
  const lastSyncAt = useLastSyncAt();
  const seenSync = useRef(lastSyncAt);
  const handler = useRef(onRecord);
  handler.current = onRecord;
  useEffect(() => {
    if (lastSyncAt === seenSync.current) return;
    seenSync.current = lastSyncAt;
    let current = true;
    loadSettings().then(
      (record) => {
        if (current) handler.current(record);
      },
      () => {},
    );
    return () => {
      current = false;
    };
  }, [lastSyncAt]);
}
