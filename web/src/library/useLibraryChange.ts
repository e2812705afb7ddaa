// Screens that show library data reload when the library changes, when the
// window gets focus back and when the page becomes visible again.

import { useEffect, useRef } from 'react';

import { LIBRARY_CHANGE_EVENT, relayLibraryChanges } from '../platform/library-change';

export function useLibraryChange(reload: () => void): void {
  const latest = useRef(reload);
  latest.current = reload;
  useEffect(() => {
    void relayLibraryChanges();
    const run = () => latest.current();
    const onVisible = () => {
      if (document.visibilityState === 'visible') latest.current();
    };
    window.addEventListener(LIBRARY_CHANGE_EVENT, run);
    window.addEventListener('focus', run);
    document.addEventListener('visibilitychange', onVisible);
    return () => {
      window.removeEventListener(LIBRARY_CHANGE_EVENT, run);
      window.removeEventListener('focus', run);
      document.removeEventListener('visibilitychange', onVisible);
    };
  }, []);
}
