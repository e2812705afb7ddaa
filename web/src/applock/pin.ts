// The app-lock PIN. The core keeps the record and does the derivation and the
// comparison ("applock.*", off the interface thread); the page only learns
// whether a PIN is set and whether an entered one matches, so no script on
// the page can read the record and try every PIN against it.

import { invoke } from '../host/ipc';

export const PIN_LENGTH = 4;

type Send = (command: string, args: Record<string, unknown>) => Promise<unknown>;

export interface PinDeps {
  send?: Send;
}

export async function isPinSet({ send = invoke }: PinDeps = {}): Promise<boolean> {
  return (await send('applock.isPinSet', {})) === true;
}

export async function setPin(pin: string, { send = invoke }: PinDeps = {}): Promise<void> {
  await send('applock.setPin', { pin });
}

export async function verifyPin(pin: string, { send = invoke }: PinDeps = {}): Promise<boolean> {
  return (await send('applock.verifyPin', { pin })) === true;
}

/** Removes the PIN when `pin` is the current one; false (and nothing changes) otherwise. */
export async function disablePin(pin: string, { send = invoke }: PinDeps = {}): Promise<boolean> {
  return (await send('applock.disablePin', { pin })) === true;
}
