// Opening URLs with the system's default handler (the browser, the mail
// program). The host allows only http, https, mailto and tel.

import { invoke } from './ipc';

export async function openUrl(url: string): Promise<void> {
  await invoke('plugin:opener|open_url', { url });
}
