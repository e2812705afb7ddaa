// Which feature modules are on, for the whole page. It shows the default
// modules first, then the stored ones (after the one-time move of the older
// modules key) unless the user changed modules meanwhile, and reloads them
// after every completed sync. Changes are written with the store's `update`
// and not retried: a failed write keeps showing the new value until reload.

import { createContext, useCallback, useContext, useEffect, useMemo, useRef, useState, type ReactNode } from 'react';

import { localSettings, type LocalSettings } from '../platform/local-settings';
import { loadModuleSettingsWithMove } from './one-time-moves';
import { useSettingsReloadAfterSync } from './reload-after-sync';
import {
  applyWorkspaceProfile,
  resolveEnabledModules,
  setModuleEnabled,
  settingsConstants,
  updateSettings,
  type ModuleId,
  type ModuleSettings,
} from './settings-store';

export interface ModuleSettingsValue {
  /** The current module settings; null until the defaults are known. */
  settings: ModuleSettings | null;
  /** The modules that are on, in module order; null until known. */
  enabled: readonly ModuleId[] | null;
  /** Until the enabled list is known, only the always-on "reading" module. */
  isModuleEnabled: (module: ModuleId) => boolean;
  setProfile: (profile: string) => Promise<void>;
  toggleModule: (module: ModuleId, on: boolean) => Promise<void>;
}

const ModuleSettingsContext = createContext<ModuleSettingsValue | null>(null);

interface Shown {
  settings: ModuleSettings | null;
  enabled: readonly ModuleId[] | null;
}

export function ModuleSettingsProvider({
  children,
  storage,
}: {
  children: ReactNode;
  /** The local key-value settings storage; the page's own by default. */
  storage?: LocalSettings;
}) {
  const [shown, setShown] = useState<Shown>({ settings: null, enabled: null });
  // The value the next change starts from, ahead of what is shown while the
  // enabled list is being resolved.
  const latest = useRef<ModuleSettings | null>(null);
  const userChanged = useRef(false);
  const showSeq = useRef(0);
  const changes = useRef<Promise<void>>(Promise.resolve());

  // Settles once the enabled list of `settings` is shown (or could not be resolved).
  const show = useCallback((settings: ModuleSettings): Promise<void> => {
    latest.current = settings;
    const seq = ++showSeq.current;
    return resolveEnabledModules(settings).then(
      (enabled) => {
        if (seq === showSeq.current) setShown({ settings, enabled });
      },
      () => {
        if (seq === showSeq.current) setShown((prev) => ({ settings, enabled: prev.enabled }));
      },
    );
  }, []);

  useEffect(() => {
    // An object, so that the checks after each await read the flag the cleanup sets.
    const run = { current: true };
    const store = storage ?? localSettings();
    (async () => {
      const { DEFAULT_MODULE_SETTINGS } = await settingsConstants();
      if (run.current && !userChanged.current && latest.current === null) void show(DEFAULT_MODULE_SETTINGS);
      const loaded = await loadModuleSettingsWithMove(store);
      if (run.current && !userChanged.current) void show(loaded);
    })().catch(() => {
      // Without an answer the defaults (or the user's own changes) stay.
    });
    return () => {
      run.current = false;
    };
  }, [show, storage]);

  useSettingsReloadAfterSync((record) => void show(record.modules));

  // Changes run one after another, each from the result of the one before.
  const change = useCallback(
    (next: (from: ModuleSettings) => Promise<ModuleSettings>) => {
      userChanged.current = true;
      const run = changes.current.then(async () => {
        const from = latest.current ?? (await settingsConstants()).DEFAULT_MODULE_SETTINGS;
        const settings = await next(from);
        await show(settings);
        await updateSettings({ modules: settings }).catch(() => {});
      });
      changes.current = run.catch(() => {});
      return run;
    },
    [show],
  );

  const setProfile = useCallback((profile: string) => change(() => applyWorkspaceProfile(profile)), [change]);
  const toggleModule = useCallback(
    (module: ModuleId, on: boolean) => change((from) => setModuleEnabled(from, module, on)),
    [change],
  );

  const value = useMemo<ModuleSettingsValue>(
    () => ({
      settings: shown.settings,
      enabled: shown.enabled,
      isModuleEnabled: (module) => module === 'reading' || (shown.enabled?.includes(module) ?? false),
      setProfile,
      toggleModule,
    }),
    [shown, setProfile, toggleModule],
  );
  return <ModuleSettingsContext.Provider value={value}>{children}</ModuleSettingsContext.Provider>;
}

export function useModuleSettings(): ModuleSettingsValue {
  const value = useContext(ModuleSettingsContext);
  if (!value) throw new Error('useModuleSettings must be used within ModuleSettingsProvider');
  return value;
}
