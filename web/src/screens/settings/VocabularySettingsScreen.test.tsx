import { act, screen, waitFor } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';

import { resetOneTimeMovesForTests } from '../../settings/one-time-moves';
import { resetSettingsCachesForTests } from '../../settings/settings-store';
import { fakeSettingsHost } from '../../settings/test-host';
import { renderRoute } from '../../test-render';
import { VOCAB_CHANGED_EVENT } from '../../vocab/vocab-changed';

afterEach(() => {
  delete window.__MIREL_IPC__;
  resetSettingsCachesForTests();
  resetOneTimeMovesForTests();
});

function renderScreen(counts: () => Record<string, number>) {
  const host = fakeSettingsHost();
  renderRoute('/settings/vocabulary', (command, args) =>
    command === 'vocab.stateCounts' ? counts() : host.answer(command, args),
  );
  return host;
}

const countOf = (state: string) => document.querySelector(`[data-state="${state}"]`)?.textContent;

describe('vocabulary settings', () => {
  it('shows the stored counts and reloads them when the vocabulary changes', async () => {
    let counts = { new: 0, learning: 2, known: 5, ignored: 1 };
    renderScreen(() => counts);
    await waitFor(() => expect(countOf('known')).toBe('5'));
    expect(countOf('learning')).toBe('2');
    expect(countOf('ignored')).toBe('1');
    counts = { ...counts, known: 6 };
    act(() => {
      window.dispatchEvent(new Event(VOCAB_CHANGED_EVENT));
    });
    await waitFor(() => expect(countOf('known')).toBe('6'));
  });

  it('switches passive capture and leads to the lookup history', async () => {
    const host = renderScreen(() => ({ new: 0, learning: 0, known: 0, ignored: 0 }));
    const toggle = await screen.findByRole<HTMLInputElement>('switch', { name: /Passive capture/ });
    await waitFor(() => expect(toggle.disabled).toBe(false));
    expect(toggle.checked).toBe(false);
    act(() => toggle.click());
    await waitFor(() => expect(host.record.passiveCapture).toBe(true));
    expect(screen.getByRole('link', { name: /Lookup history/ }).getAttribute('href')).toBe('/lookups');
  });
});
