import { afterEach, describe, expect, it } from 'vitest';

import { fakeDesktopChannel } from '../host/test-channel';
import { createLocalSettings } from '../platform/local-settings';
import { ensureScatteredMigrated, loadModuleSettingsWithMove, resetOneTimeMovesForTests } from './one-time-moves';
import { resetSettingsCachesForTests } from './settings-store';
import { fakeSettingsHost, type FakeSettingsHost } from './test-host';

const SCATTERED_PLAN = {
  run: true,
  changes: { examplesEnabled: false },
  setFlag: 'legacyScattered',
  removeKeys: ['mirel:examples', 'mirel:locale'],
};

function useHost(
  host: FakeSettingsHost,
  extra: (command: string, args: Record<string, unknown>) => unknown = () => undefined,
) {
  window.__MIREL_IPC__ = fakeDesktopChannel((c, a) => extra(c, a) ?? host.answer(c, a));
}

const commands = (host: FakeSettingsHost) => host.calls.map((c) => c.command);

afterEach(() => {
  delete window.__MIREL_IPC__;
  resetOneTimeMovesForTests();
  resetSettingsCachesForTests();
});

describe('ensureScatteredMigrated', () => {
  it('plans from the older keys present, stores the changes, sets the flag, then removes the keys', async () => {
    const host = fakeSettingsHost();
    const storage = createLocalSettings({ 'mirel:examples': '0', 'mirel.theme': '"dark"' }, (c, a) =>
      Promise.resolve(host.answer(c, a)),
    );
    let planArgs: Record<string, unknown> | undefined;
    useHost(host, (c, a) => {
      if (c !== 'settings.planScatteredMove') return undefined;
      planArgs = a;
      // The key is still there while the plan is carried out.
      expect(storage.getItem('mirel:examples')).toBe('0');
      return SCATTERED_PLAN;
    });
    await ensureScatteredMigrated(storage);
    expect(planArgs).toMatchObject({ keys: { 'mirel:examples': '0' }, flagSet: false });
    expect(host.record.examplesEnabled).toBe(false);
    expect(host.flags.has('legacyScattered')).toBe(true);
    await storage.flushed();
    const order = commands(host).filter((c) => ['settings.update', 'settings.setFlag', 'prefs.remove'].includes(c));
    expect(order).toEqual(['settings.update', 'settings.setFlag', 'prefs.remove', 'prefs.remove']);
    expect(storage.getItem('mirel:examples')).toBeNull();
    expect(storage.getItem('mirel.theme')).toBe('"dark"');
  });

  it('does nothing once the flag is set, and runs at most once per page', async () => {
    const host = fakeSettingsHost({}, ['legacyScattered']);
    useHost(host);
    const storage = createLocalSettings({ 'mirel:examples': '0' }, () => Promise.resolve(null));
    await ensureScatteredMigrated(storage);
    await ensureScatteredMigrated(storage);
    expect(commands(host)).toEqual(['settings.getFlag']);
    expect(storage.getItem('mirel:examples')).toBe('0');
  });

  it('swallows a failure, keeps the older keys and tries again on the next call', async () => {
    const host = fakeSettingsHost();
    let failUpdate = true;
    useHost(host, (c) => {
      if (c === 'settings.planScatteredMove') return SCATTERED_PLAN;
      if (c === 'settings.update' && failUpdate) return { ok: false, code: 'io', message: 'disk full' };
      return undefined;
    });
    const storage = createLocalSettings({ 'mirel:examples': '0' }, () => Promise.resolve(null));
    await expect(ensureScatteredMigrated(storage)).resolves.toBeUndefined();
    expect(host.flags.has('legacyScattered')).toBe(false);
    expect(storage.getItem('mirel:examples')).toBe('0');
    failUpdate = false;
    await ensureScatteredMigrated(storage);
    expect(host.flags.has('legacyScattered')).toBe(true);
    expect(storage.getItem('mirel:examples')).toBeNull();
  });
});

describe('loadModuleSettingsWithMove', () => {
  const older = JSON.stringify({ enabledModules: ['reading', 'manga'] });
  const plan = {
    run: true,
    changes: { modules: { workspaceProfile: 'custom', enabledModules: ['reading', 'manga'] } },
    setFlag: 'legacyModules',
    removeKeys: ['mirel.modules.v1'],
  };

  it('moves the older key into the record when the flag is not set', async () => {
    const host = fakeSettingsHost();
    let flagSent: unknown;
    useHost(host, (c, a) => {
      if (c !== 'settings.planLegacyModulesMove') return undefined;
      flagSent = a.flagSet;
      return plan;
    });
    const storage = createLocalSettings({ 'mirel.modules.v1': older }, () => Promise.resolve(null));
    await expect(loadModuleSettingsWithMove(storage)).resolves.toEqual(plan.changes.modules);
    expect(flagSent).toBe(false);
    expect(host.record.modules).toEqual(plan.changes.modules);
    expect(host.flags.has('legacyModules')).toBe(true);
    expect(storage.getItem('mirel.modules.v1')).toBeNull();
  });

  it.each([
    ['no older key', {}, []],
    ['the flag already set', { 'mirel.modules.v1': older }, ['legacyModules']],
  ])('loads the stored modules with %s', async (_name, snapshot, flags) => {
    const stored = { workspaceProfile: 'reader', enabledModules: ['reading'] };
    const host = fakeSettingsHost({ modules: stored }, flags);
    useHost(host, (c) =>
      c === 'settings.planLegacyModulesMove' ? { run: false, changes: {}, setFlag: null, removeKeys: [] } : undefined,
    );
    const storage = createLocalSettings(snapshot, () => Promise.resolve(null));
    await expect(loadModuleSettingsWithMove(storage)).resolves.toEqual(stored);
    expect(commands(host)).not.toContain('settings.update');
  });
});
