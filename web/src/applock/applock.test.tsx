import { act, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { MemoryRouter, Route, Routes } from 'react-router';

import { fakeDesktopChannel } from '../host/test-channel';
import { I18nProvider } from '../i18n/I18nProvider';
import { createLocalSettings, type LocalSettings } from '../platform/local-settings';
import { AppLockScreen } from '../screens/AppLockScreen';
import { ModuleSettingsProvider } from '../settings/ModuleSettingsProvider';
import { AppLockGate } from './AppLockGate';
import { APPLOCK_KEY, disablePin, isPinSet, setPin, verifyPin } from './pin';

// A stand-in for the core's derivation: deterministic, and it records calls.
let calls: string[] = [];
beforeEach(() => {
  calls = [];
  window.__MIREL_IPC__ = fakeDesktopChannel((command, args) => {
    calls.push(command);
    if (command === 'applock.hashPin') {
      return { ok: true, value: { saltB64: 'c2FsdA==', hashHex: `h${String(args.pin)}`, iterations: 100000 } };
    }
    if (command === 'applock.verifyPin') {
      const record = args.record as { hashHex?: string };
      return { ok: true, value: record.hashHex === `h${String(args.pin)}` };
    }
    return { ok: false, code: 'not_found', message: command };
  });
});
afterEach(() => {
  delete window.__MIREL_IPC__;
});

const memory = (values: Record<string, string> = {}) => createLocalSettings(values, async () => null);

describe('PIN operations', () => {
  it('sets, verifies and removes the record', async () => {
    const storage = memory();
    expect(isPinSet({ storage })).toBe(false);
    expect(await verifyPin('1234', { storage })).toBe(false);
    expect(calls).toEqual([]);

    await setPin('1234', { storage });
    expect(JSON.parse(storage.getItem(APPLOCK_KEY)!)).toEqual({
      saltB64: 'c2FsdA==',
      hashHex: 'h1234',
      iterations: 100000,
    });
    expect(isPinSet({ storage })).toBe(true);
    expect(await verifyPin('1234', { storage })).toBe(true);
    expect(await verifyPin('1235', { storage })).toBe(false);

    expect(await disablePin('0000', { storage })).toBe(false);
    expect(isPinSet({ storage })).toBe(true);
    expect(await disablePin('1234', { storage })).toBe(true);
    expect(isPinSet({ storage })).toBe(false);
  });

  it('treats a damaged record as no PIN', async () => {
    for (const text of ['{not json', 'null', '[1]', '"text"']) {
      const storage = memory({ [APPLOCK_KEY]: text });
      expect(isPinSet({ storage })).toBe(false);
      expect(await verifyPin('1234', { storage })).toBe(false);
    }
  });
});

function type(digits: string) {
  for (const d of digits) fireEvent.click(screen.getByRole('button', { name: d }));
}

describe('lock at start', () => {
  const gate = (storage: LocalSettings) =>
    render(
      <I18nProvider initialLocale="en">
        <AppLockGate storage={storage}>
          <p>the library</p>
        </AppLockGate>
      </I18nProvider>,
    );

  it('shows the screen at once without a PIN', () => {
    gate(memory());
    expect(screen.getByText('the library')).toBeTruthy();
  });

  it('asks for the PIN, rejects a wrong one and opens for the right one', async () => {
    const storage = memory();
    await setPin('2580', { storage });
    gate(storage);
    expect(screen.queryByText('the library')).toBeNull();
    expect(screen.getByText('Locked')).toBeTruthy();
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
});

describe('"/applock"', () => {
  const setup = (storage: LocalSettings) =>
    render(
      <MemoryRouter initialEntries={['/applock']}>
        <I18nProvider initialLocale="en">
          <ModuleSettingsProvider storage={memory()}>
            <Routes>
              <Route path="/applock" element={<AppLockScreen storage={storage} />} />
              <Route path="/settings" element={<p>settings home</p>} />
            </Routes>
          </ModuleSettingsProvider>
        </I18nProvider>
      </MemoryRouter>,
    );

  it('returns to the first entry when the confirmation differs, then saves a matching one', async () => {
    const storage = memory();
    setup(storage);
    expect(screen.getByText('Enter a 4-digit PIN')).toBeTruthy();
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
    expect(await verifyPin('1234', { storage })).toBe(true);
  });

  it('changes and turns off a PIN only after the current one', async () => {
    const storage = memory();
    await setPin('1234', { storage });
    const view = setup(storage);
    fireEvent.click(screen.getByRole('button', { name: 'Change PIN' }));
    expect(screen.getByText('Enter your current PIN')).toBeTruthy();
    type('9999');
    expect(await screen.findByText('Incorrect PIN')).toBeTruthy();
    type('1234');
    await screen.findByText('Enter a 4-digit PIN');
    type('4321');
    await screen.findByText('Re-enter to confirm');
    type('4321');
    await screen.findByText('settings home');
    expect(await verifyPin('4321', { storage })).toBe(true);
    view.unmount();

    setup(storage);
    fireEvent.click(screen.getByRole('button', { name: 'Turn off App Lock' }));
    type('1234');
    expect(await screen.findByText('Incorrect PIN')).toBeTruthy();
    type('4321');
    await screen.findByText('settings home');
    await waitFor(() => expect(isPinSet({ storage })).toBe(false));
    await act(async () => {});
  });
});
