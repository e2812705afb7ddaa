// Exports of every reading session. The texts are the core's; the page only
// hands them to the person as a file.

import { invoke } from '../host/ipc';

export type StatsExportFormat = 'json' | 'csv';

interface ExportKind {
  fileName: string;
  type: string;
  write: (sessions: unknown[]) => Promise<string>;
}

const EXPORTS: Record<StatsExportFormat, ExportKind> = {
  json: {
    fileName: 'mirel-reading-stats.json',
    type: 'application/json',
    write: (sessions) => invoke<string>('settings.readingStatsJson', { sessions }),
  },
  csv: {
    fileName: 'mirel-reading-stats.csv',
    type: 'text/csv',
    write: (sessions) => invoke<string>('settings.readingStatsCsv', { sessions }),
  },
};

export interface StatsExport {
  fileName: string;
  type: string;
  text: string;
}

export async function readingStatsExport(format: StatsExportFormat): Promise<StatsExport> {
  const { fileName, type, write } = EXPORTS[format];
  const sessions = await invoke<unknown[]>('stats.allSessions');
  const text = await write(sessions);
  return { fileName, type, text };
}

/**
 * Offers the text as a download. In the desktop window the host turns the
 * download into the native save dialog; in a browser it is the browser's own.
 */
export function downloadText({ fileName, type, text }: StatsExport, doc: Document = document): void {
  const url = URL.createObjectURL(new Blob([text], { type: `${type};charset=utf-8` }));
  const link = doc.createElement('a');
  link.href = url;
  link.download = fileName;
  link.rel = 'noopener';
  doc.body.appendChild(link);
  link.click();
  link.remove();
  // The click has started the download; the object URL is not needed after it.
  setTimeout(() => URL.revokeObjectURL(url), 0);
}

export const clearReadingStats = () => invoke<null>('stats.clear');
