// Deep links ("mirel://…") that started the program or that a second start
// handed over; sign-in callbacks arrive this way.

import { invoke, listen, type UnlistenFn } from './ipc';

export const DEEP_LINK_EVENT = 'deep-link://new-url';

/** The current deep links, or null when the program got none. */
export async function getCurrent(): Promise<string[] | null> {
  const links = await invoke('plugin:deep-link|get_current');
  return Array.isArray(links) ? links.map(String) : null;
}

/** Calls `handler` with the links of every forwarded start; resolves to the unsubscribe. */
export function onOpenUrl(handler: (urls: string[]) => void): Promise<UnlistenFn> {
  return listen(DEEP_LINK_EVENT, (event) => {
    handler(Array.isArray(event.payload) ? event.payload.map(String) : []);
  });
}
