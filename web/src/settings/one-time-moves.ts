// The one-time moves of settings that older versions kept in the local
// key-value settings storage into the settings record. The core plans each
// move from a snapshot of the older keys; this file carries the plan out in
// the order that keeps it safe: changes first, then the flag, and only then
// the removal of the older keys, so a failure part-way leaves them for the
// next attempt.

import { localSettings, type LocalSettings } from '../platform/local-settings';
import {
  getFlag,
  loadSettings,
  planLegacyModulesMove,
  planScatteredMove,
  setFlag,
  settingsConstants,
  updateSettings,
  type LegacyMove,
  type ModuleSettings,
  type SystemSettings,
} from './settings-store';

const SCATTERED_FLAG = 'legacyScattered';
const MODULES_FLAG = 'legacyModules';

function presentKeys(storage: LocalSettings, keys: readonly string[]): Record<string, string> {
  const present: Record<string, string> = {};
  for (const key of keys) {
    const value = storage.getItem(key);
    if (value !== null) present[key] = value;
  }
  return present;
}

/** Applies a planned move; answers the record after its changes, or null when it changed nothing. */
async function carryOut(move: LegacyMove, storage: LocalSettings): Promise<SystemSettings | null> {
  if (!move.run) return null;
  const record = Object.keys(move.changes).length > 0 ? await updateSettings(move.changes) : null;
  if (move.setFlag) await setFlag(move.setFlag);
  for (const key of move.removeKeys) storage.removeItem(key);
  return record;
}

async function moveScattered(storage: LocalSettings): Promise<void> {
  if (await getFlag(SCATTERED_FLAG)) return;
  const { LEGACY_SCATTERED_KEYS } = await settingsConstants();
  const record = await loadSettings();
  await carryOut(await planScatteredMove(presentKeys(storage, LEGACY_SCATTERED_KEYS), false, record), storage);
}

let scattered: Promise<void> | null = null;

/**
 * Moves the eight older scattered keys into the record, at most once per
 * page. Never rejects: a failure is swallowed and the next call tries again.
 */
export function ensureScatteredMigrated(storage: LocalSettings = localSettings()): Promise<void> {
  if (!scattered) {
    const attempt = moveScattered(storage);
    scattered = attempt;
    attempt.catch(() => {
      if (scattered === attempt) scattered = null;
    });
  }
  return scattered.catch(() => undefined);
}

/**
 * The stored module settings, after moving the older "mirel.modules.v1" key
 * into the record when it is present and the move has not run yet.
 */
export async function loadModuleSettingsWithMove(storage: LocalSettings = localSettings()): Promise<ModuleSettings> {
  const { LEGACY_MODULES_KEY } = await settingsConstants();
  const keys = presentKeys(storage, [LEGACY_MODULES_KEY]);
  if (Object.keys(keys).length > 0) {
    const moved = await carryOut(await planLegacyModulesMove(keys, await getFlag(MODULES_FLAG)), storage);
    if (moved) return moved.modules;
  }
  return (await loadSettings()).modules;
}

/** Tests only: lets the scattered move run again in this page. */
export function resetOneTimeMovesForTests(): void {
  scattered = null;
}
