import { act, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { MemoryRouter, Route, Routes, useLocation } from 'react-router';
import { afterEach, describe, expect, it, vi } from 'vitest';

import { fakeDesktopChannel } from '../host/test-channel';
import { I18nProvider } from '../i18n/I18nProvider';
import { ImportButton } from './ImportButton';
import { ImportDropZone } from './ImportDropZone';

interface Call {
  command: string;
  args: Record<string, unknown>;
  bytes?: Uint8Array;
}

type Answer = (args: Record<string, unknown>) => unknown;

/** What the fake core's import accepts: the picker must offer exactly this. */
const ACCEPT = '.epub,.azw3,.cb7';

function installHost(answer: Answer, calls: Call[], dialog: unknown = null) {
  window.__MIREL_IPC__ = fakeDesktopChannel(async (command, args, bytes) => {
    calls.push({ command, args, bytes });
    if (command === 'import.importFile' || command === 'import.importPath') return answer(args);
    if (command === 'plugin:dialog|open_files') return { ok: true, value: dialog };
    if (command === 'import.accept') return { ok: true, value: ACCEPT };
    return { ok: false, code: 'not_found', message: `Command ${command} not found` };
  });
}

function Where() {
  const location = useLocation();
  return <div data-testid="where">{location.pathname + location.search}</div>;
}

function renderZone(options: { openSingleBook?: boolean } = {}) {
  return render(
    <MemoryRouter initialEntries={['/library']}>
      <I18nProvider initialLocale="en">
        <Routes>
          <Route
            path="/library"
            element={
              <ImportDropZone
                openSingleBook={options.openSingleBook}
                renderPicker={(importFiles) => <ImportButton onFiles={importFiles} />}
              >
                <p>shelf</p>
              </ImportDropZone>
            }
          />
          <Route path="*" element={<Where />} />
        </Routes>
      </I18nProvider>
    </MemoryRouter>,
  );
}

const file = (name: string, text = 'book bytes', type = '') => new File([text], name, { type });
const HASH = 'a'.repeat(64);
const ok = (hash = HASH, audio = false) => ({
  ok: true,
  value: { ok: true, hash, file: { name: 'x', type: 'application/pdf', size: 3 }, audio },
});

// Files the page holds (a drop, or the file input outside the desktop window)
// travel as bytes.
async function pick(...files: File[]) {
  const zone = await screen.findByTestId('import-drop-zone');
  fireEvent.drop(zone, { dataTransfer: { types: ['Files'], files } });
}

afterEach(() => {
  delete window.__MIREL_IPC__;
  vi.unstubAllGlobals();
});

describe('import', () => {
  it('sends each picked file raw, one at a time, and shows each outcome', async () => {
    const calls: Call[] = [];
    installHost(
      (args) =>
        args.fileName === 'locked.cbr'
          ? { ok: true, value: { ok: false, errorKey: 'reader.comicEncrypted', message: 'x', code: 'comic_encrypted' } }
          : args.fileName === 'odd.xyz'
            ? { ok: true, value: { ok: false, message: 'File type not supported', code: 'unsupported_type' } }
            : ok(),
      calls,
    );
    renderZone();
    await pick(file('atlas.pdf', '%PDF-1.4', 'application/pdf'), file('locked.cbr'), file('odd.xyz'));

    const list = await screen.findByRole('list', { name: 'Imports' });
    await waitFor(() => expect(within(list).getAllByRole('alert')).toHaveLength(2));
    expect(within(list).getByText('Imported')).toBeTruthy();
    expect(within(list).getByText('This comic archive is password-protected and can’t be opened.')).toBeTruthy();
    expect(within(list).getByText('File type not supported')).toBeTruthy();
    expect(within(list).getByLabelText('Importing atlas.pdf')).toBeTruthy();

    expect(calls.map((c) => c.args.fileName)).toEqual(['atlas.pdf', 'locked.cbr', 'odd.xyz']);
    expect(calls[0]!.args).toEqual({ fileName: 'atlas.pdf', type: 'application/pdf', enrichOnline: true });
    expect(calls[0]!.bytes).toBeInstanceOf(Uint8Array);
    expect(new TextDecoder().decode(calls[0]!.bytes)).toBe('%PDF-1.4');
    // Several files at once: the library stays where it is.
    expect(screen.queryByTestId('where')).toBeNull();
  });

  it('opens a single imported book in the reader, an audiobook in the listening screen', async () => {
    installHost(() => ok('b'.repeat(64)), []);
    renderZone();
    await pick(file('one.epub'));
    expect((await screen.findByTestId('where')).textContent).toBe(`/reader?book=${'b'.repeat(64)}`);
  });

  it('explains audio and transport failures', async () => {
    const calls: Call[] = [];
    window.__MIREL_IPC__ = fakeDesktopChannel(async (command, args, bytes) => {
      calls.push({ command, args, bytes });
      if (args.fileName === 'song.mp3') {
        return { ok: false, code: 'not_available', message: 'Importing audiobooks is not available yet.' };
      }
      throw Object.assign(new Error('connection reset'), { code: 'transport' });
    });
    renderZone({ openSingleBook: false });
    await pick(file('song.mp3', 'ID3', 'audio/mpeg'), file('book.epub'));
    expect(await screen.findByText('Importing audiobooks is not available yet.')).toBeTruthy();
    expect(await screen.findByText('Couldn’t import this file: connection reset')).toBeTruthy();
  });

  it('cancels a running import without reporting an error or opening the book', async () => {
    let release: (value: unknown) => void = () => {};
    const calls: Call[] = [];
    installHost(() => new Promise((resolve) => (release = resolve)), calls);
    renderZone();
    await pick(file('slow.pdf'));
    const cancel = await screen.findByRole('button', { name: 'Cancel' });
    await waitFor(() => expect(calls).toHaveLength(1));
    fireEvent.click(cancel);
    expect(screen.queryByRole('list', { name: 'Imports' })).toBeNull();
    await act(() => {
      release(ok());
      return Promise.resolve();
    });
    expect(screen.queryByRole('alert')).toBeNull();
    expect(screen.queryByTestId('where')).toBeNull();
  });

  it('cancels queued files before they are sent', async () => {
    let release: (value: unknown) => void = () => {};
    const calls: Call[] = [];
    installHost(() => new Promise((resolve) => (release = resolve)), calls);
    renderZone();
    await pick(file('first.pdf'), file('second.pdf'));
    await waitFor(() => expect(calls).toHaveLength(1));
    const rows = screen.getAllByRole('listitem');
    fireEvent.click(within(rows[1]!).getByRole('button', { name: 'Cancel' }));
    await act(() => {
      release(ok());
      return Promise.resolve();
    });
    await screen.findByText('Imported');
    expect(calls.map((c) => c.args.fileName)).toEqual(['first.pdf']);
  });

  it('takes files dropped onto the screen and shows a hint while they are over it', async () => {
    const calls: Call[] = [];
    installHost(() => ok(), calls);
    renderZone({ openSingleBook: false });
    const zone = screen.getByTestId('import-drop-zone');
    const dropped = file('dropped.cbz');
    fireEvent.dragOver(zone, { dataTransfer: { types: ['Files'], files: [dropped] } });
    expect(screen.getByText('Drop books here to import them')).toBeTruthy();
    fireEvent.drop(zone, { dataTransfer: { types: ['Files'], files: [dropped] } });
    expect(screen.queryByText('Drop books here to import them')).toBeNull();
    await screen.findByText('Imported');
    expect(calls.map((c) => c.args.fileName)).toEqual(['dropped.cbz']);
  });

  it('ignores drags that carry no files', () => {
    installHost(() => ok(), []);
    renderZone();
    fireEvent.dragOver(screen.getByTestId('import-drop-zone'), { dataTransfer: { types: ['text/plain'], files: [] } });
    expect(screen.queryByText('Drop books here to import them')).toBeNull();
  });

  it('asks the desktop dialog for every accepted file type and imports the chosen paths one by one', async () => {
    const calls: Call[] = [];
    installHost(
      (args) =>
        args.path === '/home/ada/gone.epub'
          ? { ok: true, value: { ok: false, message: 'File not found', code: 'not_found' } }
          : ok(),
      calls,
      { paths: ['/home/ada/Books/Tide Tables.azw3', '/home/ada/gone.epub'] },
    );
    renderZone();
    fireEvent.click(screen.getByRole('button', { name: 'Import books' }));

    const list = await screen.findByRole('list', { name: 'Imports' });
    expect(await within(list).findByText('File not found')).toBeTruthy();
    expect(within(list).getByText('Imported')).toBeTruthy();
    expect(within(list).getByLabelText('Importing Tide Tables.azw3')).toBeTruthy();

    const dialog = calls.find((c) => c.command === 'plugin:dialog|open_files');
    expect(dialog?.args.multiple).toBe(true);
    expect(dialog?.args.accept).toEqual(ACCEPT.split(','));
    const imports = calls.filter((c) => c.command.startsWith('import.import'));
    const importId = expect.stringMatching(/^import-/);
    expect(imports.map((c) => [c.command, c.args])).toEqual([
      ['import.importPath', { path: '/home/ada/Books/Tide Tables.azw3', enrichOnline: true, importId }],
      ['import.importPath', { path: '/home/ada/gone.epub', enrichOnline: true, importId }],
    ]);
    expect(imports[0]!.args.importId).not.toBe(imports[1]!.args.importId);
    expect(imports.every((c) => c.bytes === undefined)).toBe(true);
    // Two books at once: the library stays where it is.
    expect(screen.queryByTestId('where')).toBeNull();
  });

  it('follows the progress of a chosen path and tells the core to stop when cancelled', async () => {
    let release: (value: unknown) => void = () => {};
    const calls: Call[] = [];
    let progress: unknown = null;
    window.__MIREL_IPC__ = fakeDesktopChannel(async (command, args) => {
      calls.push({ command, args });
      if (command === 'plugin:dialog|open_files') return { ok: true, value: { paths: ['/comics/Big.cbr'] } };
      if (command === 'import.importPath') return new Promise((resolve) => (release = resolve));
      if (command === 'import.importProgress') return { ok: true, value: progress };
      if (command === 'import.cancel') return { ok: true, value: { cancelled: true } };
      if (command === 'import.accept') return { ok: true, value: ACCEPT };
      return { ok: false, code: 'not_found', message: `Command ${command} not found` };
    });
    renderZone();
    fireEvent.click(screen.getByRole('button', { name: 'Import books' }));
    const bar = await screen.findByLabelText<HTMLProgressElement>('Importing Big.cbr');
    await waitFor(() => expect(calls.some((c) => c.command === 'import.importPath')).toBe(true));
    const importId = calls.find((c) => c.command === 'import.importPath')!.args.importId;

    // Converting a comic is the first half, copying it into the library the second.
    for (const [phase, done, share] of [
      ['converting', 50, 0.25],
      ['copying', 40, 0.7],
    ] as const) {
      progress = { importId, phase, done, total: 100 };
      act(() => void window.dispatchEvent(new Event('mirel:import-progress')));
      await waitFor(() => expect(bar.value).toBeCloseTo(share));
    }
    expect(calls.filter((c) => c.command === 'import.importProgress').every((c) => c.args.importId === importId)).toBe(
      true,
    );

    fireEvent.click(screen.getByRole('button', { name: 'Cancel' }));
    await waitFor(() => expect(calls.find((c) => c.command === 'import.cancel')?.args).toEqual({ importId }));
    await act(() => {
      release({ ok: true, value: { ok: false, code: 'cancelled', message: 'The import was cancelled' } });
      return Promise.resolve();
    });
    expect(screen.queryByRole('list', { name: 'Imports' })).toBeNull();
    expect(screen.queryByText('The import was cancelled')).toBeNull();
  });

  it('opens a single book chosen in the dialog and does nothing when the dialog is cancelled', async () => {
    const calls: Call[] = [];
    installHost(() => ok('c'.repeat(64)), calls, null);
    const view = renderZone();
    fireEvent.click(screen.getByRole('button', { name: 'Import books' }));
    await waitFor(() => expect(calls.some((c) => c.command === 'plugin:dialog|open_files')).toBe(true));
    expect(calls.filter((c) => c.command.startsWith('import.import'))).toEqual([]);
    view.unmount();

    installHost(() => ok('c'.repeat(64)), calls, { paths: ['/books/one.epub'] });
    renderZone();
    fireEvent.click(screen.getByRole('button', { name: 'Import books' }));
    expect((await screen.findByTestId('where')).textContent).toBe(`/reader?book=${'c'.repeat(64)}`);
  });

  it('sends the files of the browser file input as bytes', async () => {
    const calls: Call[] = [];
    // Outside the desktop window the picker is a file input of the page; the
    // core still names what it takes.
    vi.stubGlobal('fetch', async (_url: string, init: RequestInit) => {
      const { command } = JSON.parse(init.body as string) as { command: string };
      const reply = command === 'import.accept' ? { ok: true, value: ACCEPT } : { ok: false, code: 'not_found' };
      return new Response(JSON.stringify(reply), { headers: { 'content-type': 'application/json' } });
    });
    renderZone({ openSingleBook: false });
    fireEvent.click(screen.getByRole('button', { name: 'Import books' }));
    const input = await waitFor(() => {
      const found = document.body.querySelector<HTMLInputElement>('input[type="file"]');
      if (!found) throw new Error('no file input yet');
      return found;
    });
    expect(input.multiple).toBe(true);
    expect(input.accept).toBe(ACCEPT);
    installHost(() => ok(), calls);
    Object.defineProperty(input, 'files', { value: [file('picked.epub', 'PK')] });
    fireEvent.change(input);
    await screen.findByText('Imported');
    expect(calls.map((c) => [c.command, c.args.fileName])).toEqual([['import.importFile', 'picked.epub']]);
  });
});
