// The app-lock PIN: a record under "mirel.applock.v1" of the local settings.
// The derivation and the comparison run in the core ("applock.*"), off the
// interface thread, so the screen stays responsive while they work.

import { invoke } from '../host/ipc';
import { localSettings, type LocalSettings } from '../platform/local-settings';

export const PIN_LENGTH = 4;
export const APPLOCK_KEY = 'mirel.applock.v1';

export interface PinRecord {
  saltB64: string;
  hashHex: string;
  iterations: number;
}

type Send = (command: string, args: Record<string, unknown>) => Promise<unknown>;

export interface PinDeps {
  storage?: LocalSettings;
  send?: Send;
}

function readRecord(storage: LocalSettings): PinRecord | null {
  const text = storage.getItem(APPLOCK_KEY);
  if (text === null) return null;
  try {
    const value: unknown = JSON.parse(text);
    if (value === null || typeof value !== 'object' || Array.isArray(value)) return null;
    return value as PinRecord;
  } catch {
    // A damaged record counts as no PIN.
    return null;
  }
}

export function isPinSet({ storage = localSettings() }: PinDeps = {}): boolean {
  return readRecord(storage) !== null;
}

export async function setPin(pin: string, { storage = localSettings(), send = invoke }: PinDeps = {}) {
  const record = (await send('applock.hashPin', { pin })) as PinRecord;
  storage.setItem(
    APPLOCK_KEY,
    JSON.stringify({ saltB64: record.saltB64, hashHex: record.hashHex, iterations: record.iterations }),
  );
}

export async function verifyPin(pin: string, { storage = localSettings(), send = invoke }: PinDeps = {}) {
  const record = readRecord(storage);
  if (!record) return false;
  return (await send('applock.verifyPin', { pin, record })) === true;
}

export async function disablePin(pin: string, deps: PinDeps = {}): Promise<boolean> {
  if (!(await verifyPin(pin, deps))) return false;
  (deps.storage ?? localSettings()).removeItem(APPLOCK_KEY);
  return true;
}
