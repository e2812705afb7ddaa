import { fireEvent, render, screen, within } from '@testing-library/react';
import { MemoryRouter } from 'react-router';
import { afterEach, describe, expect, it } from 'vitest';

import { fakeDesktopChannel } from '../../host/test-channel';
import { I18nProvider } from '../../i18n/I18nProvider';
import { localSettings, resetLocalSettingsForTests } from '../../platform/local-settings';
import { TAP_ZONES_KEY } from '../../reader/tap-zones';
import { ModuleSettingsProvider } from '../../settings/ModuleSettingsProvider';
import { resetSettingsCachesForTests } from '../../settings/settings-store';
import { fakeSettingsHost } from '../../settings/test-host';
import { GesturesSettingsScreen } from './GesturesSettingsScreen';

function renderScreen(stored?: string) {
  const host = fakeSettingsHost();
  window.__MIREL_IPC__ = fakeDesktopChannel((c, a) => host.answer(c, a));
  window.__MIREL_PREFS__ = stored === undefined ? {} : { [TAP_ZONES_KEY]: stored };
  resetLocalSettingsForTests();
  render(
    <MemoryRouter>
      <I18nProvider initialLocale="en">
        <ModuleSettingsProvider storage={localSettings()}>
          <GesturesSettingsScreen />
        </ModuleSettingsProvider>
      </I18nProvider>
    </MemoryRouter>,
  );
}

const stored = () => JSON.parse(localSettings().getItem(TAP_ZONES_KEY)!);

afterEach(() => {
  delete window.__MIREL_IPC__;
  delete window.__MIREL_PREFS__;
  resetLocalSettingsForTests();
  resetSettingsCachesForTests();
});

describe('tap zones screen', () => {
  it('shows the default grid disabled with its texts', () => {
    renderScreen();
    expect(screen.getByRole('heading', { name: 'Tap zones' })).toBeTruthy();
    expect(screen.getByText('Off keeps the default: sides turn pages, center toggles the bars.')).toBeTruthy();
    const grid = screen.getByRole('group', { name: 'Tap-zone grid' });
    const selects = within(grid).getAllByRole<HTMLSelectElement>('combobox');
    expect(selects.map((s) => s.value)).toEqual([
      'prev',
      'toggleHud',
      'next',
      'prev',
      'toggleHud',
      'next',
      'prev',
      'toggleHud',
      'next',
    ]);
    expect(selects.every((s) => s.disabled)).toBe(true);
    expect(within(grid).getByLabelText('Bottom-right')).toBe(selects[8]);
  });

  it('saves every change at once and resets the cells but not the switch', () => {
    renderScreen('{"enabled":true,"cells":["tts"]}');
    const center = screen.getByLabelText<HTMLSelectElement>('Center');
    expect(center.disabled).toBe(false);
    expect(screen.getByLabelText<HTMLSelectElement>('Top-left').value).toBe('tts');
    fireEvent.change(center, { target: { value: 'bookmark' } });
    expect(stored().cells[4]).toBe('bookmark');
    fireEvent.click(screen.getByRole('button', { name: 'Reset to default' }));
    expect(stored()).toEqual({
      enabled: true,
      cells: ['prev', 'toggleHud', 'next', 'prev', 'toggleHud', 'next', 'prev', 'toggleHud', 'next'],
    });
    fireEvent.click(screen.getByRole('switch', { name: /Custom tap zones/ }));
    expect(stored().enabled).toBe(false);
    expect(center.disabled).toBe(true);
  });
});
