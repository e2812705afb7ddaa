import { fireEvent, screen, waitFor, within } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';

import type { DictionaryRecord } from '../../dictionary/api';
import { resetSettingsCachesForTests } from '../../settings/settings-store';
import { fakeSettingsHost } from '../../settings/test-host';
import { renderRoute } from '../../test-render';

afterEach(() => {
  delete window.__MIREL_IPC__;
  resetSettingsCachesForTests();
});

interface Call {
  command: string;
  args: Record<string, unknown>;
  bytes?: Uint8Array;
}

// A small core: the catalogue lives here and the dictionary commands change it.
function fakeCore(initial: DictionaryRecord[], importAnswer?: () => unknown) {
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
      case 'dictionary.import': {
        if (importAnswer) return importAnswer();
        const added: DictionaryRecord = { id: 'new', kind: 'stardict', name: 'Imported', enabled: true, order: 9, files: {} };
        records.push(added);
        return added;
      }
    }
    return host.answer(command, args);
  });
  return calls;
}

const ONLINE: DictionaryRecord = { id: 'free-dictionary', kind: 'web', name: 'Free Dictionary', enabled: true, order: 0 };
const STAR: DictionaryRecord = { id: 's1', kind: 'stardict', name: 'Czech', enabled: true, order: 1, files: { ifo: 'a' } };
const CLOUD: DictionaryRecord = { id: 'm1', kind: 'mdict', name: 'Oxford', enabled: false, order: 2, blobHashes: { mdx: 'b' } };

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
    expect((screen.getByRole('switch', { name: 'Oxford' }) as HTMLInputElement).checked).toBe(false);

    fireEvent.click(screen.getByRole('switch', { name: 'Free Dictionary' }));
    await waitFor(() => expect(calls.some((c) => c.command === 'dictionary.enable')).toBe(true));
    expect(calls.find((c) => c.command === 'dictionary.enable')!.args).toEqual({ id: 'free-dictionary', enabled: false });
    await waitFor(() =>
      expect((screen.getByRole('switch', { name: 'Free Dictionary' }) as HTMLInputElement).checked).toBe(false),
    );

    fireEvent.click(screen.getByRole('button', { name: 'Remove — Czech' }));
    await waitFor(() => expect(screen.queryByText('Czech')).toBeNull());
    expect(calls.find((c) => c.command === 'dictionary.remove')!.args).toEqual({ id: 's1' });
  });

  it('reorders with the move buttons', async () => {
    const calls = fakeCore([ONLINE, STAR, CLOUD]);
    await screen.findByText('Czech');
    expect((screen.getByRole('button', { name: 'Move up — Free Dictionary' }) as HTMLButtonElement).disabled).toBe(true);
    fireEvent.click(screen.getByRole('button', { name: 'Move up — Oxford' }));
    await waitFor(() => expect(calls.some((c) => c.command === 'dictionary.order')).toBe(true));
    expect(calls.find((c) => c.command === 'dictionary.order')!.args.ids).toEqual(['free-dictionary', 'm1', 's1']);
    const names = screen.getAllByRole('switch').map((s) => s.getAttribute('aria-label'));
    expect(names).toEqual(['Free Dictionary', 'Oxford', 'Czech']);
  });

  it('imports several files at once as one call with their bytes', async () => {
    const calls = fakeCore([ONLINE]);
    await screen.findByText('Free Dictionary');
    expect(screen.getByText(/select all of a dictionary’s files at once/)).toBeTruthy();
    const input = screen.getByTestId('dictionary-files') as HTMLInputElement;
    expect(input.multiple).toBe(true);
    expect(input.accept).toBe('.ifo,.idx,.dz,.syn,.mdx,.mdd');
    const files = [new File(['ifo!'], 'cz.ifo'), new File(['ix'], 'cz.idx'), new File(['dz'], 'cz.dict.dz')];
    fireEvent.change(input, { target: { files } });
    await screen.findByText('Imported');
    const call = calls.find((c) => c.command === 'dictionary.import')!;
    expect(call.args.files).toEqual([
      { name: 'cz.ifo', size: 4 },
      { name: 'cz.idx', size: 2 },
      { name: 'cz.dict.dz', size: 2 },
    ]);
    expect(new TextDecoder().decode(call.bytes)).toBe('ifo!ixdz');
    expect(screen.getByRole('button', { name: 'Import dictionary' })).toBeTruthy();
  });

  it.each([
    ['incomplete', 'Select a complete StarDict (.ifo + .idx + .dict.dz) or an MDX (.mdx, optional .mdd).'],
    ['version', 'Could not import this dictionary.'],
  ])('explains a failed import (%s)', async (code, message) => {
    fakeCore([ONLINE], () => ({ ok: false, code, message: 'x' }));
    await screen.findByText('Free Dictionary');
    fireEvent.change(screen.getByTestId('dictionary-files'), { target: { files: [new File(['x'], 'a.ifo')] } });
    expect((await screen.findByRole('alert')).textContent).toBe(message);
    expect((screen.getByRole('button', { name: 'Import dictionary' }) as HTMLButtonElement).disabled).toBe(false);
  });
});
