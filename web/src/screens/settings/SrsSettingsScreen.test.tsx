import { fireEvent, screen, waitFor } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';

import { resetSettingsCachesForTests } from '../../settings/settings-store';
import { fakeSettingsHost } from '../../settings/test-host';
import { renderRoute } from '../../test-render';

afterEach(() => {
  delete window.__MIREL_IPC__;
  resetSettingsCachesForTests();
});

function renderSettings(calls: { command: string; args: Record<string, unknown> }[]) {
  const host = fakeSettingsHost();
  renderRoute('/settings/srs', (command, args) => {
    calls.push({ command, args });
    if (command === 'srs.cardTypes') return ['recognition', 'cloze'];
    if (command === 'srs.scheduling') return { engine: 'fsrs', newPerDay: 20, maxReviews: 200, desiredRetention: 0.9 };
    // The core snaps and stores; echoing is enough for the screen.
    if (command === 'srs.saveCardTypes') return args.types;
    if (command === 'srs.saveScheduling') return args.settings;
    return host.answer(command, args);
  });
}

describe('flashcard settings', () => {
  it('shows the stored values and saves each change at once', async () => {
    const calls: { command: string; args: Record<string, unknown> }[] = [];
    renderSettings(calls);
    const production = await screen.findByRole('switch', { name: 'Production' });
    await waitFor(() => expect(screen.getByRole<HTMLInputElement>('switch', { name: 'Cloze' }).checked).toBe(true));
    expect((production as HTMLInputElement).checked).toBe(false);

    fireEvent.click(production);
    await waitFor(() => expect(calls.some((c) => c.command === 'srs.saveCardTypes')).toBe(true));
    expect(calls.find((c) => c.command === 'srs.saveCardTypes')!.args.types).toEqual([
      'recognition',
      'production',
      'cloze',
    ]);

    const retention = screen.getByLabelText<HTMLSelectElement>('Target retention');
    await waitFor(() => expect(retention.disabled).toBe(false));
    expect([...retention.options].map((o) => o.textContent)).toEqual(['85%', '90%', '95%']);
    fireEvent.change(retention, { target: { value: '0.95' } });
    fireEvent.change(screen.getByLabelText('New cards / session'), { target: { value: '50' } });
    fireEvent.change(screen.getByLabelText('Scheduler'), { target: { value: 'sm2' } });
    await waitFor(() => expect(calls.filter((c) => c.command === 'srs.saveScheduling')).toHaveLength(3));
    expect(calls.filter((c) => c.command === 'srs.saveScheduling').at(-1)!.args.settings).toEqual({
      engine: 'sm2',
      newPerDay: 50,
      maxReviews: 200,
      desiredRetention: 0.95,
    });
    // Retention only matters to FSRS.
    expect(screen.queryByLabelText('Target retention')).toBeNull();
  });
});
