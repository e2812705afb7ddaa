// Choosing files to open. In the desktop window the host shows the system's
// own file dialog and hands back absolute paths, which the core can read
// without the bytes crossing the bridge; elsewhere (the loopback mode in a
// browser) the page only gets File objects from a file input.

import { invoke } from '../host/ipc';

export interface PickFilesOptions {
  /** Extensions the dialog offers, like ".epub"; empty means any file. */
  accept: string[];
  multiple: boolean;
  title?: string;
}

export type PickedFiles = { kind: 'paths'; paths: string[] } | { kind: 'files'; files: File[] };

export const OPEN_FILES_COMMAND = 'plugin:dialog|open_files';

function inDesktopWindow(): boolean {
  return typeof window !== 'undefined' && window.__MIREL_IPC__ !== undefined;
}

async function pickPaths(options: PickFilesOptions): Promise<PickedFiles | null> {
  const args: Record<string, unknown> = { accept: options.accept, multiple: options.multiple };
  if (options.title !== undefined) args.title = options.title;
  const reply = await invoke<{ paths?: unknown } | null>(OPEN_FILES_COMMAND, args);
  const paths = Array.isArray(reply?.paths) ? reply.paths.filter((p): p is string => typeof p === 'string') : [];
  return paths.length > 0 ? { kind: 'paths', paths } : null;
}

function pickWithInput(options: PickFilesOptions, doc: Document): Promise<PickedFiles | null> {
  return new Promise((resolve) => {
    const input = doc.createElement('input');
    input.type = 'file';
    input.multiple = options.multiple;
    if (options.accept.length > 0) input.accept = options.accept.join(',');
    input.style.display = 'none';
    let settled = false;
    const finish = (result: PickedFiles | null) => {
      if (settled) return;
      settled = true;
      input.remove();
      resolve(result);
    };
    input.addEventListener('change', () => {
      const files = Array.from(input.files ?? []);
      finish(files.length > 0 ? { kind: 'files', files } : null);
    });
    // Browsers that fire no "cancel" leave the promise pending on cancel; the
    // next pick makes a new input, so nothing is held but this closure.
    input.addEventListener('cancel', () => finish(null));
    // Some engines open the picker only for an input that is in the document.
    doc.body.appendChild(input);
    input.click();
  });
}

/**
 * Asks the user for files. Resolves with absolute paths in the desktop
 * window, with File objects elsewhere, and with null when the user cancels.
 */
export function pickFiles(options: PickFilesOptions, doc: Document = document): Promise<PickedFiles | null> {
  return inDesktopWindow() ? pickPaths(options) : pickWithInput(options, doc);
}
