import { act, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { MemoryRouter, Route, Routes } from 'react-router';

import { fakeDesktopChannel } from '../host/test-channel';
import { I18nProvider } from '../i18n/I18nProvider';
import { createLocalSettings } from '../platform/local-settings';
import { AppLockScreen } from '../screens/AppLockScreen';
import { ModuleSettingsProvider } from '../settings/ModuleSettingsProvider';
import { AppLockGate } from './AppLockGate';
import { disablePin, isPinSet, setPin, verifyPin } from './pin';

// A stand-in for the core, which keeps the PIN: it records every call and
// fails every call while `broken` is set.
let pin: string | null = null;
let broken = false;
let calls: [string, Record<string, unknown>][] = [];
beforeEach(() => {
  pin = null;
  broken = false;
  calls = [];
  window.__MIREL_IPC__ = fakeDesktopChannel((command, args) => {
    calls.push([command, args]);
    if (broken) return { ok: false, code: 'internal', message: 'the core failed' };
    switch (command) {
      case 'applock.isPinSet':
        return { ok: true, value: pin !== null };
      case 'applock.setPin':
        pin = String(args.pin);
        return { ok: true, value: null };
      case 'applock.verifyPin':
        return { ok: true, value: pin !== null && args.pin === pin };
      case 'applock.disablePin':
        if (pin === null || args.pin !== pin) return { ok: true, value: false };
        pin = null;
        return { ok: true, value: true };
      default:
        return { ok: false, code: 'not_found', message: command };
    }
  });
});
afterEach(() => {
  delete window.__MIREL_IPC__;
});

describe('PIN operations', () => {
  it('ask the core, which keeps the record, and send it nothing but the PIN', async () => {
    expect(await isPinSet()).toBe(false);
    expect(await verifyPin('1234')).toBe(false);
    await setPin('1234');
    expect(await isPinSet()).toBe(true);
    expect(await verifyPin('1234')).toBe(true);
    expect(await verifyPin('1235')).toBe(false);
    expect(await disablePin('0000')).toBe(false);
    expect(await isPinSet()).toBe(true);
    expect(await disablePin('1234')).toBe(true);
    expect(await isPinSet()).toBe(false);
    expect(calls).toEqual([
      ['applock.isPinSet', {}],
      ['applock.verifyPin', { pin: '1234' }],
      ['applock.setPin', { pin: '1234' }],
      ['applock.isPinSet', {}],
      ['applock.verifyPin', { pin: '1234' }],
      ['applock.verifyPin', { pin: '1235' }],
      ['applock.disablePin', { pin: '0000' }],
      ['applock.isPinSet', {}],
      ['applock.disablePin', { pin: '1234' }],
      ['applock.isPinSet', {}],
    ]);
  });
});

function type(digits: string) {
  for (const d of digits) fireEvent.click(screen.getByRole('button', { name: d }));
}

describe('lock at start', () => {
  const gate = () =>
    render(
      <I18nProvider initialLocale="en">
        <AppLockGate>
          <p>the library</p>
        </AppLockGate>
      </I18nProvider>,
    );

  it('draws nothing until the core answers, then the screen without a PIN', async () => {
    const view = gate();
    expect(view.container.textContent).toBe('');
    expect(await screen.findByText('the library')).toBeTruthy();
  });

  it('asks for the PIN, rejects a wrong one and opens for the right one', async () => {
    pin = '2580';
    gate();
    expect(await screen.findByText('Locked')).toBeTruthy();
    expect(screen.queryByText('the library')).toBeNull();
    expect(screen.getByText('Enter PIN to unlock')).toBeTruthy();

    type('1111');
    expect(await screen.findByText('Incorrect PIN')).toBeTruthy();
    fireEvent.keyDown(window, { key: '2' });
    expect(screen.queryByText('Incorrect PIN')).toBeNull();
    fireEvent.keyDown(window, { key: '9' });
    fireEvent.keyDown(window, { key: 'Backspace' });
    for (const key of ['5', '8', '0']) fireEvent.keyDown(window, { key });
    expect(await screen.findByText('the library')).toBeTruthy();
  });

  it('stays shut when the core cannot tell whether a PIN is set', async () => {
    broken = true;
    gate();
    expect(await screen.findByText('Locked')).toBeTruthy();
    expect(screen.queryByText('the library')).toBeNull();
  });
});

describe('"/applock"', () => {
  const setup = () =>
    render(
      <MemoryRouter initialEntries={['/applock']}>
        <I18nProvider initialLocale="en">
          <ModuleSettingsProvider storage={createLocalSettings({}, () => Promise.resolve(null))}>
            <Routes>
              <Route path="/applock" element={<AppLockScreen />} />
              <Route path="/settings" element={<p>settings home</p>} />
            </Routes>
          </ModuleSettingsProvider>
        </I18nProvider>
      </MemoryRouter>,
    );

  it('returns to the first entry when the confirmation differs, then saves a matching one', async () => {
    setup();
    expect(await screen.findByText('Enter a 4-digit PIN')).toBeTruthy();
    expect(screen.getByText(/App Lock only screens the UI — it does not encrypt local data/)).toBeTruthy();
    type('1234');
    expect(await screen.findByText('Re-enter to confirm')).toBeTruthy();
    type('1235');
    expect(await screen.findByText('PINs don’t match')).toBeTruthy();
    type('1');
    expect(screen.getByText('Enter a 4-digit PIN')).toBeTruthy();
    type('234');
    await screen.findByText('Re-enter to confirm');
    type('1234');
    expect(await screen.findByText('settings home')).toBeTruthy();
    expect(pin).toBe('1234');
  });

  it('changes and turns off a PIN only after the current one', async () => {
    pin = '1234';
    const view = setup();
    fireEvent.click(await screen.findByRole('button', { name: 'Change PIN' }));
    expect(screen.getByText('Enter your current PIN')).toBeTruthy();
    type('9999');
    expect(await screen.findByText('Incorrect PIN')).toBeTruthy();
    type('1234');
    await screen.findByText('Enter a 4-digit PIN');
    type('4321');
    await screen.findByText('Re-enter to confirm');
    type('4321');
    await screen.findByText('settings home');
    expect(pin).toBe('4321');
    view.unmount();

    setup();
    fireEvent.click(await screen.findByRole('button', { name: 'Turn off App Lock' }));
    type('1234');
    expect(await screen.findByText('Incorrect PIN')).toBeTruthy();
    type('4321');
    await screen.findByText('settings home');
    await waitFor(() => expect(pin).toBeNull());
    await act(async () => {});
  });
});
