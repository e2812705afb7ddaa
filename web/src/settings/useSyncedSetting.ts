// One synced field of the settings record for a screen: the field's default
// at first, then the stored value (after the one-time move) unless the user
// already set one here, and the stored value again after every completed sync
// when it differs.

import { useCallback, useEffect, useRef, useState } from 'react';

import { ensureScatteredMigrated } from './one-time-moves';
import { loadSettings, settingsBase, updateSettings, type SyncedField, type SystemSettings } from './settings-store';
import { useSettingsReloadAfterSync } from './reload-after-sync';

const sameJson = (a: unknown, b: unknown) => JSON.stringify(a) === JSON.stringify(b);

/**
 * The field's current value (undefined until its default is known) and a
 * setter that shows the new value at once and writes it with `update`.
 */
export function useSyncedSetting<K extends SyncedField>(
  field: K,
): [SystemSettings[K] | undefined, (value: SystemSettings[K]) => void] {
  const [value, setValue] = useState<SystemSettings[K] | undefined>(undefined);
  const valueRef = useRef<SystemSettings[K] | undefined>(undefined);
  const userSet = useRef(false);
  const loaded = useRef(false);

  const showValue = useCallback((next: SystemSettings[K]) => {
    valueRef.current = next;
    setValue(next);
  }, []);

  useEffect(() => {
    let current = true;
    settingsBase().then(
      (base) => {
        if (current && !userSet.current && !loaded.current) showValue(structuredClone(base[field]));
      },
      () => {},
    );
    ensureScatteredMigrated()
      .then(loadSettings)
      .then(
        (record) => {
          if (!current) return;
          loaded.current = true;
          if (!userSet.current) showValue(record[field]);
        },
        () => {},
      );
    return () => {
      current = false;
    };
  }, [field, showValue]);

  useSettingsReloadAfterSync((record) => {
    if (!sameJson(record[field], valueRef.current)) showValue(record[field]);
  });

  const set = useCallback(
    (next: SystemSettings[K]) => {
      userSet.current = true;
      showValue(next);
      updateSettings({ [field]: next }).catch(() => {
        // Not retried: the screen keeps the new value until the next reload.
      });
    },
    [field, showValue],
  );

  return [value, set];
}
