import { act, fireEvent, render, renderHook, screen, waitFor, within } from '@testing-library/react';
import { useMemo, type ReactNode } from 'react';
import { MemoryRouter, useLocation } from 'react-router';
import { afterEach, describe, expect, it, vi } from 'vitest';

import { fakeDesktopChannel } from '../host/test-channel';
import { I18nProvider } from '../i18n/I18nProvider';
import { ModuleSettingsProvider } from '../settings/ModuleSettingsProvider';
import { resetOneTimeMovesForTests } from '../settings/one-time-moves';
import { resetSettingsCachesForTests, type SystemSettings } from '../settings/settings-store';
import { fakeSettingsHost } from '../settings/test-host';
import { createLocalSettings } from '../platform/local-settings';
import { OPEN_COMMAND_PALETTE_EVENT } from './AppShell';
import { KeyboardLayer } from './KeyboardLayer';
import {
  ReaderCommandsProvider,
  useReaderActions,
  useReaderRegistry,
  useRegisterReaderActions,
  type ReaderActions,
} from './reader-commands';

function Where() {
  return <output data-testid="where">{useLocation().pathname}</output>;
}

function readerActions(): ReaderActions {
  return {
    fontSizeStep: vi.fn(),
    toggleReadAloud: vi.fn(),
    readAloudSupported: true,
    wordCursorSupported: true,
    stepReadingWord: vi.fn(),
    lookUpReadingWord: vi.fn(),
    translateReadingWord: vi.fn(),
    highlightReadingWord: vi.fn(),
  };
}

function Reader({ actions }: { actions: ReaderActions }) {
  useRegisterReaderActions(useMemo(() => actions, [actions]));
  return <input aria-label="note" />;
}

function setup(stored: Partial<SystemSettings>, path = '/library', reader?: ReaderActions) {
  const host = fakeSettingsHost(stored);
  window.__MIREL_IPC__ = fakeDesktopChannel((c, a) => host.answer(c, a));
  render(
    <MemoryRouter initialEntries={[path]}>
      <I18nProvider initialLocale="en">
        <ModuleSettingsProvider storage={createLocalSettings({}, () => Promise.resolve(null))}>
          <ReaderCommandsProvider>
            <KeyboardLayer platform="other">
              <Where />
              {reader && <Reader actions={reader} />}
            </KeyboardLayer>
          </ReaderCommandsProvider>
        </ModuleSettingsProvider>
      </I18nProvider>
    </MemoryRouter>,
  );
  return host;
}

const onlyReading = { modules: { enabledModules: ['reading'], workspaceProfile: 'custom' } } as Partial<SystemSettings>;

const key = (k: string, init: KeyboardEventInit = {}) => fireEvent.keyDown(window, { key: k, ...init });
const openPalette = () => act(() => void window.dispatchEvent(new Event(OPEN_COMMAND_PALETTE_EVENT)));
const palette = () => screen.getByRole('dialog', { name: 'Command palette' });
const optionTexts = () =>
  within(palette())
    .getAllByRole('option')
    .map((o) => o.textContent);

afterEach(() => {
  delete window.__MIREL_IPC__;
  resetSettingsCachesForTests();
  resetOneTimeMovesForTests();
});

describe('command palette', () => {
  it('lists only the commands of the enabled modules, grouped', async () => {
    setup(onlyReading);
    await waitFor(() => expect(screen.getByTestId('where').textContent).toBe('/library'));
    openPalette();
    await waitFor(() => expect(optionTexts()).not.toContain('Review'));
    expect(optionTexts()).toEqual([
      'My Studio',
      'Notebook',
      'Stats',
      'All books',
      'Search book contents',
      'Ask your library',
      'Go to Settings',
      'Account',
      'General',
      'Privacy & security',
      'Feature modules',
      'Go to AI settings',
      'Go to Dictionary settings',
      'Content & proofreading',
      'Tap zones',
      'Stats settings',
      'Cloud storage',
      'Sync settings',
      'End-to-end encryption',
      'App Lock',
      'Integrations',
      'Keyboard shortcuts',
      'Switch language',
    ]);
    expect(
      within(palette())
        .getAllByRole('heading')
        .map((h) => h.textContent),
    ).toEqual(['Library', 'Learn', 'Settings']);
    expect(screen.getByPlaceholderText('Type a command…')).toBe(document.activeElement);
  });

  it('marks the current route and filters fuzzily with emphasis', async () => {
    setup({}, '/settings/ai');
    openPalette();
    const current = within(palette()).getByText('Go to Settings').closest('li')!;
    expect(current.getAttribute('data-current')).toBe('true');
    fireEvent.change(screen.getByPlaceholderText('Type a command…'), { target: { value: 'gs' } });
    const first = within(palette()).getAllByRole('option')[0]!;
    expect(first.textContent).toBe('Go to Settings');
    expect(Array.from(first.querySelectorAll('mark')).map((m) => m.textContent)).toEqual(['G', 'S']);
    fireEvent.change(screen.getByPlaceholderText('Type a command…'), { target: { value: 'zzzq' } });
    expect(within(palette()).getByText('No matching commands')).toBeTruthy();
  });

  it('moves with wrapping, runs with Enter and closes first', async () => {
    setup(onlyReading);
    openPalette();
    await waitFor(() => expect(optionTexts()).not.toContain('Review'));
    const input = screen.getByPlaceholderText('Type a command…');
    const selected = () => within(palette()).getByRole('option', { selected: true }).textContent;
    expect(selected()).toBe('My Studio');
    fireEvent.keyDown(input, { key: 'ArrowUp' });
    expect(selected()).toBe('Switch language');
    fireEvent.keyDown(input, { key: 'ArrowDown' });
    fireEvent.keyDown(input, { key: 'ArrowDown' });
    expect(selected()).toBe('Notebook');
    fireEvent.change(input, { target: { value: 'stat' } });
    expect(selected()).toBe('Stats');
    fireEvent.keyDown(input, { key: 'Enter' });
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(screen.getByTestId('where').textContent).toBe('/stats');
  });

  it('closes with Escape and toggles with Mod+Shift+P', () => {
    setup({});
    key('P', { ctrlKey: true, shiftKey: true });
    expect(palette()).toBeTruthy();
    fireEvent.keyDown(screen.getByPlaceholderText('Type a command…'), { key: 'P', ctrlKey: true, shiftKey: true });
    expect(screen.queryByRole('dialog')).toBeNull();
    key('p', { ctrlKey: true, shiftKey: true });
    fireEvent.keyDown(screen.getByPlaceholderText('Type a command…'), { key: 'Escape' });
    expect(screen.queryByRole('dialog')).toBeNull();
  });
});

describe('keyboard layer', () => {
  it('runs the command of a user override loaded at start', async () => {
    const host = setup({ customShortcuts: { 'nav.stats': 'g' } });
    await waitFor(() => expect(host.calls.some((c) => c.command === 'settings.load')).toBe(true));
    await waitFor(() => {
      key('g');
      expect(screen.getByTestId('where').textContent).toBe('/stats');
    });
  });

  it('runs the reader commands and ignores keys typed into a field', async () => {
    const actions = readerActions();
    setup({}, '/reader', actions);
    key('n');
    expect(actions.stepReadingWord).toHaveBeenCalledWith(1);
    key('p');
    expect(actions.stepReadingWord).toHaveBeenCalledWith(-1);
    key('h');
    expect(actions.highlightReadingWord).toHaveBeenCalledTimes(1);
    fireEvent.keyDown(screen.getByLabelText('note'), { key: 'd' });
    expect(actions.lookUpReadingWord).not.toHaveBeenCalled();
    key('Shift', { shiftKey: true });
    expect(screen.queryByRole('dialog')).toBeNull();
  });

  it('opens the shortcut reference with "?" typed with Shift', () => {
    setup({});
    key('?', { shiftKey: true });
    expect(screen.getByRole('dialog', { name: 'Keyboard shortcuts' })).toBeTruthy();
  });
});

describe('shortcut reference', () => {
  it('refuses a taken chord and stores a free one as text', async () => {
    const host = setup({});
    key('?', { shiftKey: true });
    const dialog = screen.getByRole('dialog', { name: 'Keyboard shortcuts' });
    const button = within(dialog).getByRole('button', { name: 'Change shortcut: Previous word' });
    expect(button.textContent).toBe('P');
    fireEvent.click(button);
    expect(button.textContent).toBe('Press keys…');
    fireEvent.keyDown(button, { key: 'N', shiftKey: true });
    expect(within(dialog).getByRole('alert').textContent).toBe('Already used by Next word');
    // The reader's own zoom keys count as taken too.
    fireEvent.keyDown(button, { key: '=', ctrlKey: true });
    expect(within(dialog).getByRole('alert').textContent).toBe('Already used by Zoom in');
    fireEvent.keyDown(button, { key: 'q' });
    await waitFor(() => expect(host.record.customShortcuts).toEqual({ 'reader.prevReadingWord': 'q' }));
    await waitFor(() => expect(button.textContent).toBe('Q'));
    fireEvent.click(within(dialog).getByRole('button', { name: 'Reset to default' }));
    await waitFor(() => expect(host.record.customShortcuts).toEqual({}));
  });

  it('clears with Backspace and finds by title', async () => {
    const host = setup({});
    key('?', { shiftKey: true });
    const dialog = screen.getByRole('dialog', { name: 'Keyboard shortcuts' });
    const button = within(dialog).getByRole('button', { name: 'Change shortcut: Next word' });
    fireEvent.click(button);
    fireEvent.keyDown(button, { key: 'Backspace' });
    await waitFor(() => expect(host.record.customShortcuts).toEqual({ 'reader.nextReadingWord': '' }));
    await waitFor(() => expect(button.textContent).toBe('Not set'));
    fireEvent.change(within(dialog).getByRole('searchbox'), { target: { value: 'COMMAND PAL' } });
    expect(within(dialog).getByText('Open command palette')).toBeTruthy();
    expect(within(dialog).queryByText('Next word')).toBeNull();
    fireEvent.change(within(dialog).getByRole('searchbox'), { target: { value: 'nothing like it' } });
    expect(within(dialog).getByText('No matching commands')).toBeTruthy();
    fireEvent.keyDown(within(dialog).getByRole('searchbox'), { key: 'Escape' });
    expect(screen.queryByRole('dialog')).toBeNull();
  });
});

describe('reader registry', () => {
  it('clears only while it still holds the same record', () => {
    const wrapper = ({ children }: { children: ReactNode }) => (
      <ReaderCommandsProvider>{children}</ReaderCommandsProvider>
    );
    const { result } = renderHook(() => ({ register: useReaderRegistry(), actions: useReaderActions() }), { wrapper });
    expect(result.current.actions).toBeNull();
    const first = readerActions();
    const second = readerActions();
    let dropFirst = () => {};
    act(() => void (dropFirst = result.current.register(first)));
    act(() => void result.current.register(second));
    act(() => dropFirst());
    expect(result.current.actions).toBe(second);
  });
});
