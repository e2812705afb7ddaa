// The time of the last completed sync, for the services that reload after
// one. The sync service provides it; without one it stays null and nothing
// reloads.

import { createContext, useContext } from 'react';

export const LastSyncContext = createContext<number | null>(null);

export function useLastSyncAt(): number | null {
  return useContext(LastSyncContext);
}
