import { fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';

import { fakeDesktopChannel } from '../host/test-channel';
import { I18nProvider } from '../i18n/I18nProvider';
import { SaveCardButton } from './SaveCardButton';
import { resetCardAudioForTests } from './card-audio';

afterEach(() => {
  delete window.__MIREL_IPC__;
  resetCardAudioForTests();
  vi.unstubAllGlobals();
});

const input = { lang: 'en', headword: 'cat', sentence: 'The cat sat.' };

// The label shows while the status is still being asked, disabled: wait until it can be pressed.
async function enabledButton(name: string): Promise<HTMLButtonElement> {
  const button = await screen.findByRole<HTMLButtonElement>('button', { name });
  await waitFor(() => expect(button.disabled).toBe(false));
  return button;
}

function renderButton(answers: Record<string, unknown>, calls: string[], token?: string) {
  window.__MIREL_IPC__ = fakeDesktopChannel((command) => {
    calls.push(command);
    const answer = answers[command];
    if (answer instanceof Error) return { ok: false, code: 'database_error', message: answer.message };
    return answer ?? null;
  });
  render(
    <I18nProvider initialLocale="en">
      <SaveCardButton input={input} token={token} />
    </I18nProvider>,
  );
}

describe('SaveCardButton', () => {
  it.each([
    ['save', '＋ Save card'],
    ['addSentence', '＋ Add sentence'],
    ['saved', '✓ Saved'],
  ])('shows %s', async (status, label) => {
    renderButton({ 'srs.mineStatus': status }, []);
    expect(await screen.findByRole('button', { name: label })).toBeTruthy();
  });

  it('saves, then shows Saved and asks for card audio', async () => {
    const fetchMock = vi.fn(() => Promise.resolve(new Response(JSON.stringify({ voices: [] }))));
    vi.stubGlobal('fetch', fetchMock);
    const calls: string[] = [];
    renderButton(
      {
        'srs.mineStatus': 'save',
        'srs.mineWord': { created: true, appended: false, noteId: 'n1' },
        'srs.cardTypes': ['recognition', 'listening'],
      },
      calls,
      'tok',
    );
    fireEvent.click(await enabledButton('＋ Save card'));
    const saved = await screen.findByRole('button', { name: '✓ Saved' });
    expect((saved as HTMLButtonElement).disabled).toBe(true);
    expect(calls).toContain('srs.mineWord');
    await waitFor(() => expect(fetchMock).toHaveBeenCalledWith('/api/tts/edge?lang=en', expect.anything()));
  });

  it('stays as it was when saving fails', async () => {
    const calls: string[] = [];
    renderButton({ 'srs.mineStatus': 'save', 'srs.mineWord': new Error('disk full') }, calls);
    fireEvent.click(await enabledButton('＋ Save card'));
    await waitFor(() => expect(calls).toContain('srs.mineWord'));
    await waitFor(() =>
      expect(screen.getByRole<HTMLButtonElement>('button', { name: '＋ Save card' }).disabled).toBe(false),
    );
  });
});
