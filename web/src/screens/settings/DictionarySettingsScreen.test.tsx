import { fireEvent, screen, waitFor, within } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';

import type { DictionaryRecord } from '../../dictionary/api';
import { IMPORT_PROGRESS_EVENT } from '../../dictionary/import-progress';
import { OPEN_FILES_COMMAND } from '../../platform/file-picker';
import { resetSettingsCachesForTests } from '../../settings/settings-store';
import { fakeSettingsHost } from '../../settings/test-host';
import { renderRoute } from '../../test-render';

afterEach(() => {
  delete window.__MIREL_IPC__;
  document.body.querySelectorAll('input[type="file"]').forEach((i) => i.remove());
  resetSettingsCachesForTests();
});

interface Call {
  command: string;
  args: Record<string, unknown>;
  bytes?: Uint8Array;
}

// A small core: the catalogue lives here and the dictionary commands change it.
// `importAnswer` answers the file dialog and the import commands when given.
function fakeCore(
  initial: DictionaryRecord[],
  importAnswer?: (command: string, args: Record<string, unknown>) => unknown,
) {
  let records = initial.map((r) => ({ ...r }));
  const calls: Call[] = [];
  const host = fakeSettingsHost();
  const sorted = () => [...records].sort((a, b) => a.order - b.order || a.name.localeCompare(b.name));
  renderRoute('/settings/dictionary', (command, args, bytes) => {
    calls.push({ command, args, bytes });
    switch (command) {
      case 'dictionary.list':
        return sorted();
      case 'dictionary.enable':
        records = records.map((r) => (r.id === args.id ? { ...r, enabled: args.enabled as boolean } : r));
        return records.find((r) => r.id === args.id);
      case 'dictionary.order': {
        const ids = args.ids as string[];
        records = records.map((r) => ({ ...r, order: ids.indexOf(r.id) }));
        return sorted();
      }
      case 'dictionary.remove':
        records = records.filter((r) => r.id !== args.id);
        return true;
      case OPEN_FILES_COMMAND:
      case 'dictionary.importFiles':
      case 'dictionary.importProgress':
      case 'dictionary.import': {
        if (importAnswer) return importAnswer(command, args);
        const added: DictionaryRecord = {
          id: 'new',
          kind: 'stardict',
          name: 'Imported',
          enabled: true,
          order: 9,
          files: {},
        };
        records.push(added);
        return added;
      }
    }
    return host.answer(command, args);
  });
  return calls;
}

const ONLINE: DictionaryRecord = {
  id: 'free-dictionary',
  kind: 'web',
  name: 'Free Dictionary',
  enabled: true,
  order: 0,
};
const STAR: DictionaryRecord = {
  id: 's1',
  kind: 'stardict',
  name: 'Czech',
  enabled: true,
  order: 1,
  files: { ifo: 'a' },
};
const CLOUD: DictionaryRecord = {
  id: 'm1',
  kind: 'mdict',
  name: 'Oxford',
  enabled: false,
  order: 2,
  blobHashes: { mdx: 'b' },
};

function rowOf(name: string): HTMLElement {
  return screen.getByText(name).closest('li')!;
}

describe('dictionary settings', () => {
  it('lists kinds, cloud state, switches and removal except for the online dictionary', async () => {
    const calls = fakeCore([ONLINE, STAR, CLOUD]);
    await screen.findByText('Czech');
    expect(within(rowOf('Free Dictionary')).getByText('Online')).toBeTruthy();
    expect(within(rowOf('Czech')).getByText('StarDict')).toBeTruthy();
    expect(within(rowOf('Oxford')).getByText('MDX · In cloud — downloading…')).toBeTruthy();
    expect(screen.queryByRole('button', { name: 'Remove — Free Dictionary' })).toBeNull();
    expect(screen.getByRole<HTMLInputElement>('switch', { name: 'Oxford' }).checked).toBe(false);

    fireEvent.click(screen.getByRole('switch', { name: 'Free Dictionary' }));
    await waitFor(() => expect(calls.some((c) => c.command === 'dictionary.enable')).toBe(true));
    expect(calls.find((c) => c.command === 'dictionary.enable')!.args).toEqual({
      id: 'free-dictionary',
      enabled: false,
    });
    await waitFor(() =>
      expect(screen.getByRole<HTMLInputElement>('switch', { name: 'Free Dictionary' }).checked).toBe(false),
    );

    fireEvent.click(screen.getByRole('button', { name: 'Remove — Czech' }));
    await waitFor(() => expect(screen.queryByText('Czech')).toBeNull());
    expect(calls.find((c) => c.command === 'dictionary.remove')!.args).toEqual({ id: 's1' });
  });

  it('reorders with the move buttons', async () => {
    const calls = fakeCore([ONLINE, STAR, CLOUD]);
    await screen.findByText('Czech');
    expect(screen.getByRole<HTMLButtonElement>('button', { name: 'Move up — Free Dictionary' }).disabled).toBe(true);
    fireEvent.click(screen.getByRole('button', { name: 'Move up — Oxford' }));
    await waitFor(() => expect(calls.some((c) => c.command === 'dictionary.order')).toBe(true));
    expect(calls.find((c) => c.command === 'dictionary.order')!.args.ids).toEqual(['free-dictionary', 'm1', 's1']);
    const names = screen.getAllByRole('switch').map((s) => s.getAttribute('aria-label'));
    expect(names).toEqual(['Free Dictionary', 'Oxford', 'Czech']);
  });

  const PATHS = ['/home/u/cz.ifo', '/home/u/cz.idx', '/home/u/cz.dict.dz'];

  it('imports the paths chosen in the desktop dialog and shows the progress the core reports', async () => {
    let finish: (value: unknown) => void = () => {};
    let phase = { phase: 'compressing', done: 25, total: 100 };
    const calls = fakeCore([ONLINE], (command, args) => {
      if (command === OPEN_FILES_COMMAND) return { paths: PATHS };
      if (command === 'dictionary.importProgress') return { importId: args.importId, ...phase };
      return new Promise((resolve) => {
        finish = resolve;
      });
    });
    await screen.findByText('Free Dictionary');
    expect(screen.getByText(/select all of a dictionary’s files at once/)).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Import dictionary' }));

    await waitFor(() => expect(calls.some((c) => c.command === 'dictionary.importFiles')).toBe(true));
    const dialog = calls.find((c) => c.command === OPEN_FILES_COMMAND)!;
    expect(dialog.args).toMatchObject({ accept: ['.ifo', '.idx', '.dz', '.syn', '.mdx', '.mdd'], multiple: true });
    const call = calls.find((c) => c.command === 'dictionary.importFiles')!;
    expect(call.args.paths).toEqual(PATHS);
    expect(typeof call.args.importId).toBe('string');
    expect(calls.some((c) => c.command === 'dictionary.import')).toBe(false);
    expect(screen.getByRole<HTMLButtonElement>('button', { name: 'Importing…' }).disabled).toBe(true);

    // While the import runs, the screen asks the core within the event's dispatch.
    const asked = () => calls.filter((c) => c.command === 'dictionary.importProgress').length;
    window.dispatchEvent(new Event(IMPORT_PROGRESS_EVENT));
    expect(asked()).toBe(1);
    expect(await screen.findByText('Compressing the dictionary… 25%')).toBeTruthy();
    phase = { phase: 'indexing', done: 40, total: 100 };
    window.dispatchEvent(new Event(IMPORT_PROGRESS_EVENT));
    expect(await screen.findByText('Building the word index… 40%')).toBeTruthy();
    expect(screen.getByRole<HTMLProgressElement>('progressbar').value).toBe(40);
    expect(calls.find((c) => c.command === 'dictionary.importProgress')!.args).toEqual({
      importId: call.args.importId,
    });

    finish({ ok: true, value: { id: 'new', kind: 'stardict', name: 'Imported', enabled: true, order: 9, files: {} } });
    await screen.findByRole('button', { name: 'Import dictionary' });
    expect(screen.queryByRole('progressbar')).toBeNull();
    // A late progress event after the end shows nothing: nobody listens any more.
    const before = asked();
    window.dispatchEvent(new Event(IMPORT_PROGRESS_EVENT));
    expect(asked()).toBe(before);
    expect(screen.queryByRole('progressbar')).toBeNull();
  });

  it('does nothing when the dialog is cancelled', async () => {
    const calls = fakeCore([ONLINE], (command) => (command === OPEN_FILES_COMMAND ? null : undefined));
    await screen.findByText('Free Dictionary');
    fireEvent.click(screen.getByRole('button', { name: 'Import dictionary' }));
    await waitFor(() => expect(calls.some((c) => c.command === OPEN_FILES_COMMAND)).toBe(true));
    expect(calls.some((c) => c.command.startsWith('dictionary.import'))).toBe(false);
    expect(screen.queryByRole('alert')).toBeNull();
  });

  it('sends the bytes of files chosen in a browser in one call', async () => {
    fakeCore([ONLINE]);
    await screen.findByText('Free Dictionary');
    // A browser page has no desktop channel: commands go to the loopback server.
    delete window.__MIREL_IPC__;
    const requests: { command: string; args: Record<string, unknown>; body?: Uint8Array }[] = [];
    vi.stubGlobal('fetch', async (_url: string, init: RequestInit) => {
      const headers = init.headers as Record<string, string>;
      if (headers['X-Mirel-Command']) {
        requests.push({
          command: headers['X-Mirel-Command'],
          args: JSON.parse(decodeURIComponent(headers['X-Mirel-Args']!)) as Record<string, unknown>,
          body: init.body as Uint8Array,
        });
        const added = { id: 'new', kind: 'stardict', name: 'Imported', enabled: true, order: 9, files: {} };
        return new Response(JSON.stringify({ ok: true, value: added }));
      }
      const { command, args } = JSON.parse(init.body as string) as { command: string; args: Record<string, unknown> };
      requests.push({ command, args });
      return new Response(JSON.stringify({ ok: true, value: command === 'dictionary.list' ? [ONLINE] : null }));
    });
    try {
      fireEvent.click(screen.getByRole('button', { name: 'Import dictionary' }));
      const input = document.body.querySelector<HTMLInputElement>('input[type="file"]')!;
      expect(input.multiple).toBe(true);
      expect(input.accept).toBe('.ifo,.idx,.dz,.syn,.mdx,.mdd');
      const files = [new File(['ifo!'], 'cz.ifo'), new File(['ix'], 'cz.idx'), new File(['dz'], 'cz.dict.dz')];
      fireEvent.change(input, { target: { files } });
      await waitFor(() => expect(requests.some((r) => r.command === 'dictionary.import')).toBe(true));
      const call = requests.find((r) => r.command === 'dictionary.import')!;
      expect(call.args.files).toEqual([
        { name: 'cz.ifo', size: 4 },
        { name: 'cz.idx', size: 2 },
        { name: 'cz.dict.dz', size: 2 },
      ]);
      expect(typeof call.args.importId).toBe('string');
      expect(new TextDecoder().decode(call.body)).toBe('ifo!ixdz');
      await waitFor(() => expect(requests.some((r) => r.command === 'dictionary.list')).toBe(true));
    } finally {
      vi.unstubAllGlobals();
    }
  });

  it.each([
    ['incomplete', 'Select a complete StarDict (.ifo + .idx + .dict.dz) or an MDX (.mdx, optional .mdd).'],
    ['version', 'Could not import this dictionary.'],
    ['not_found', 'Could not import this dictionary.'],
  ])('explains a failed import (%s)', async (code, message) => {
    fakeCore([ONLINE], (command) =>
      command === OPEN_FILES_COMMAND ? { paths: ['/home/u/a.ifo'] } : { ok: false, code, message: 'x' },
    );
    await screen.findByText('Free Dictionary');
    fireEvent.click(screen.getByRole('button', { name: 'Import dictionary' }));
    expect((await screen.findByRole('alert')).textContent).toBe(message);
    expect(screen.getByRole<HTMLButtonElement>('button', { name: 'Import dictionary' }).disabled).toBe(false);
    expect(screen.queryByRole('progressbar')).toBeNull();
  });
});
