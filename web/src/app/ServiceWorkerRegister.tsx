// Registers the offline worker once the page has loaded. The interface works
// without it, so a refusal (such as a scheme without offline workers) is ignored.

import { useEffect } from 'react';

export const SERVICE_WORKER_URL = '/sw.js';

export function registerServiceWorker(win: Window = window): void {
  // Missing outside secure contexts, whatever the DOM types say.
  const container = win.navigator.serviceWorker as ServiceWorkerContainer | undefined;
  if (!container) return;
  const register = () => {
    container.register(SERVICE_WORKER_URL).catch(() => {});
  };
  if (win.document.readyState === 'complete') register();
  else win.addEventListener('load', register, { once: true });
}

export function ServiceWorkerRegister() {
  useEffect(() => {
    registerServiceWorker(window);
  }, []);
  return null;
}
