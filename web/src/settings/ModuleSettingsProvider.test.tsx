import { act, render, renderHook, waitFor } from '@testing-library/react';
import { useState, type ReactNode } from 'react';
import { afterEach, describe, expect, it } from 'vitest';

import { fakeDesktopChannel } from '../host/test-channel';
import { createLocalSettings } from '../platform/local-settings';
import { ModuleSettingsProvider, useModuleSettings } from './ModuleSettingsProvider';
import { resetOneTimeMovesForTests } from './one-time-moves';
import { resetSettingsCachesForTests } from './settings-store';
import { LastSyncContext } from './sync-status';
import { fakeSettingsHost, type FakeSettingsHost } from './test-host';
import { useSyncedSetting } from './useSyncedSetting';

function connect(host: FakeSettingsHost, hold?: (command: string) => Promise<void> | undefined) {
  window.__MIREL_IPC__ = fakeDesktopChannel(async (c, a) => {
    await hold?.(c);
    return host.answer(c, a);
  });
}

function gate() {
  let open!: () => void;
  const opened = new Promise<void>((resolve) => (open = resolve));
  return { opened, open };
}

let setSync: (at: number) => void = () => {};
function SyncClock({ children }: { children: ReactNode }) {
  const [at, setAt] = useState<number | null>(null);
  setSync = setAt;
  return <LastSyncContext.Provider value={at}>{children}</LastSyncContext.Provider>;
}

const emptyStorage = () => createLocalSettings({}, () => Promise.resolve(null));

function wrapper({ children }: { children: ReactNode }) {
  return (
    <SyncClock>
      <ModuleSettingsProvider storage={emptyStorage()}>{children}</ModuleSettingsProvider>
    </SyncClock>
  );
}

afterEach(() => {
  delete window.__MIREL_IPC__;
  resetSettingsCachesForTests();
  resetOneTimeMovesForTests();
});

describe('ModuleSettingsProvider', () => {
  it('fails outside the provider', () => {
    function Bare() {
      useModuleSettings();
      return null;
    }
    expect(() => render(<Bare />)).toThrow('useModuleSettings must be used within ModuleSettingsProvider');
  });

  it('shows the defaults, then the stored modules', async () => {
    const stored = { workspaceProfile: 'reader', enabledModules: ['reading'] };
    const host = fakeSettingsHost({ modules: stored });
    const load = gate();
    connect(host, (c) => (c === 'settings.load' ? load.opened : undefined));
    const { result } = renderHook(useModuleSettings, { wrapper });
    expect(result.current.enabled).toBeNull();
    // "reading" is always on; nothing else is until the list is known.
    expect(result.current.isModuleEnabled('reading')).toBe(true);
    expect(result.current.isModuleEnabled('podcasts')).toBe(false);
    await waitFor(() => expect(result.current.settings?.enabledModules).toHaveLength(11));
    expect(result.current.isModuleEnabled('manga')).toBe(true);
    load.open();
    await waitFor(() => expect(result.current.settings).toEqual(stored));
    expect(result.current.enabled).toEqual(['reading']);
    expect(result.current.isModuleEnabled('manga')).toBe(false);
  });

  it('writes each change with update, each from the one before', async () => {
    const host = fakeSettingsHost();
    connect(host);
    const { result } = renderHook(useModuleSettings, { wrapper });
    await waitFor(() => expect(result.current.enabled).not.toBeNull());
    await act(async () => {
      void result.current.setProfile('listener');
      await result.current.toggleModule('podcasts', false);
    });
    expect(result.current.settings).toEqual({ workspaceProfile: 'custom', enabledModules: ['reading', 'audiobooks'] });
    await waitFor(() => expect(result.current.isModuleEnabled('podcasts')).toBe(false));
    expect(host.record.modules).toEqual({ workspaceProfile: 'custom', enabledModules: ['reading', 'audiobooks'] });
    const updates = host.calls.filter((c) => c.command === 'settings.update').map((c) => c.args.partial);
    expect(updates).toEqual([
      { modules: { workspaceProfile: 'listener', enabledModules: ['reading', 'podcasts', 'audiobooks'] } },
      { modules: { workspaceProfile: 'custom', enabledModules: ['reading', 'audiobooks'] } },
    ]);
  });

  it('keeps a change the user made before the stored modules arrived', async () => {
    const host = fakeSettingsHost({ modules: { workspaceProfile: 'reader', enabledModules: ['reading'] } });
    const load = gate();
    connect(host, (c) => (c === 'settings.load' ? load.opened : undefined));
    const { result } = renderHook(useModuleSettings, { wrapper });
    await act(async () => {
      await result.current.setProfile('student');
    });
    load.open();
    await act(async () => {
      await load.opened;
    });
    await waitFor(() => expect(result.current.enabled).toEqual(['reading', 'study']));
    expect(result.current.settings?.workspaceProfile).toBe('student');
  });

  it('shows the stored modules again after a completed sync', async () => {
    const host = fakeSettingsHost();
    connect(host);
    const { result } = renderHook(useModuleSettings, { wrapper });
    await waitFor(() => expect(result.current.enabled).toHaveLength(11));
    host.record = {
      ...host.record,
      modules: { workspaceProfile: 'manga-reader', enabledModules: ['reading', 'manga'] },
    };
    act(() => setSync(1));
    await waitFor(() => expect(result.current.enabled).toEqual(['reading', 'manga']));
  });
});

describe('useSyncedSetting', () => {
  it('starts with the default, then shows the stored value', async () => {
    const host = fakeSettingsHost({ librarySearchSort: 'reading' });
    const load = gate();
    connect(host, (c) => (c === 'settings.load' ? load.opened : undefined));
    const { result } = renderHook(() => useSyncedSetting('librarySearchSort'), { wrapper });
    await waitFor(() => expect(result.current[0]).toBe('relevance'));
    load.open();
    await waitFor(() => expect(result.current[0]).toBe('reading'));
  });

  it('shows a new value at once, writes it, and keeps it over a later load', async () => {
    const host = fakeSettingsHost({ examplesEnabled: true });
    const load = gate();
    connect(host, (c) => (c === 'settings.load' ? load.opened : undefined));
    const { result } = renderHook(() => useSyncedSetting('examplesEnabled'), { wrapper });
    act(() => result.current[1](false));
    expect(result.current[0]).toBe(false);
    load.open();
    await waitFor(() => expect(host.record.examplesEnabled).toBe(false));
    await act(async () => {
      await load.opened;
    });
    expect(result.current[0]).toBe(false);
    expect(host.calls.find((c) => c.command === 'settings.update')?.args).toEqual({
      partial: { examplesEnabled: false },
    });
  });

  it('keeps the shown value when a write fails', async () => {
    const host = fakeSettingsHost();
    window.__MIREL_IPC__ = fakeDesktopChannel((c, a) =>
      c === 'settings.update' ? { ok: false, code: 'io', message: 'no' } : host.answer(c, a),
    );
    const { result } = renderHook(() => useSyncedSetting('passiveCapture'), { wrapper });
    await waitFor(() => expect(result.current[0]).toBe(false));
    act(() => result.current[1](true));
    await act(async () => {});
    expect(result.current[0]).toBe(true);
  });

  it('takes the stored value after a completed sync when it differs', async () => {
    const host = fakeSettingsHost();
    connect(host);
    const { result } = renderHook(() => useSyncedSetting('readingStats'), { wrapper });
    await waitFor(() => expect(host.calls.some((c) => c.command === 'settings.load')).toBe(true));
    await waitFor(() => expect(result.current[0]?.dailyGoalMinutes).toBe(20));
    const shown = result.current[0];
    act(() => setSync(5));
    await act(async () => {});
    expect(result.current[0]).toBe(shown);
    host.record = { ...host.record, readingStats: { ...host.record.readingStats, dailyGoalMinutes: 45 } };
    act(() => setSync(6));
    await waitFor(() => expect(result.current[0]?.dailyGoalMinutes).toBe(45));
  });

  it('runs the one-time move before the first load', async () => {
    const host = fakeSettingsHost();
    connect(host);
    renderHook(() => useSyncedSetting('home'), { wrapper });
    await waitFor(() => expect(host.flags.has('legacyScattered')).toBe(true));
    await waitFor(() => {
      const commands = host.calls.map((c) => c.command);
      expect(commands.lastIndexOf('settings.load')).toBeGreaterThan(commands.indexOf('settings.setFlag'));
    });
  });
});
