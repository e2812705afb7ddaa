import { act, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';

import { fakeDesktopChannel } from '../host/test-channel';
import { I18nProvider } from '../i18n/I18nProvider';
import { TranslatePopup } from './TranslatePopup';
import { TranslationBall } from './TranslationBall';
import type { TranslationHub } from './translation-client';

const HUB: TranslationHub = {
  enabled: true,
  provider: 'google-free',
  targetLang: '',
  source: 'auto',
  showSource: true,
  pageTranslation: false,
  displayMode: 'bilingual',
  pdfDisplay: 'overlay',
  properNounPolicy: 'translate-with-original',
  glossary: [],
  properNounLlm: false,
  privacyMode: false,
  dock: null,
};

const CATALOG = {
  languages: [
    { code: 'en', label: 'English' },
    { code: 'de', label: 'Deutsch' },
    { code: 'fr', label: 'Français' },
  ],
  providers: [
    { id: 'google-free', label: 'Google (Free)' },
    { id: 'azure-free', label: 'Azure (Free)' },
    { id: 'google-byok', label: 'Google Cloud (key)' },
    { id: 'deepl', label: 'DeepL' },
    { id: 'cn', label: 'Domestic · CN (server)' },
  ],
};

interface FakeTranslation {
  hub: TranslationHub;
  patches: Record<string, unknown>[];
  /** Answers translate.translate; may return a promise to delay it. */
  translate: (args: Record<string, unknown>) => unknown;
}

function install(fake: FakeTranslation) {
  window.__MIREL_IPC__ = fakeDesktopChannel(async (command, args) => {
    switch (command) {
      case 'translate.languages':
        return { ok: true, value: CATALOG };
      case 'translate.hub':
        return { ok: true, value: fake.hub };
      case 'translate.byokStatus':
        return { ok: true, value: { hasKey: false } };
      case 'translate.preferences':
        return { ok: true, value: { systemLang: 'en', effectiveProvider: fake.hub.provider, effectiveTarget: 'de' } };
      case 'translate.updateHub': {
        const patch = args.patch as Record<string, unknown>;
        fake.patches.push(patch);
        fake.hub = { ...fake.hub, ...patch };
        return { ok: true, value: fake.hub };
      }
      case 'translate.translate':
        return { ok: true, value: await fake.translate(args) };
      case 'translate.cancel':
        return { ok: true, value: null };
      default:
        return { ok: false, code: 'not_found', message: command };
    }
  });
}

function renderIn(node: React.ReactNode) {
  return render(<I18nProvider initialLocale="en">{node}</I18nProvider>);
}

const anchor = { left: 100, top: 100, bottom: 120, width: 50 };

afterEach(() => {
  delete window.__MIREL_IPC__;
});

describe('translate popup', () => {
  it('translates with the effective provider and saves a new provider as the default', async () => {
    const fake: FakeTranslation = {
      hub: { ...HUB },
      patches: [],
      translate: (args) => ({ text: `${args.provider}:${args.text}`, detectedSource: 'en' }),
    };
    install(fake);
    renderIn(<TranslatePopup text="Good day" anchor={anchor} onClose={() => {}} />);
    expect(screen.getByRole('dialog', { name: 'Translate: Good day' })).toBeTruthy();
    await screen.findByText('google-free:Good day');
    expect(screen.getByText('Detected: en', { exact: false })).toBeTruthy();

    const service = screen.getByRole<HTMLSelectElement>('combobox', { name: 'Translation service' });
    const labels = Array.from(service.options).map((o) => o.textContent);
    expect(labels).toEqual(['Google (Free)', 'Azure (Free)', 'Google Cloud (key) · add key', 'DeepL · sign in']);
    fireEvent.change(service, { target: { value: 'google-byok' } });
    await screen.findByText('google-byok:Good day');
    expect(fake.patches).toContainEqual({ provider: 'google-byok' });
  });

  it.each([
    [{ code: 'quota', message: 'quota', reason: 'monthly-exceeded' }, 'This month’s translation quota is used up.'],
    [{ code: 'quota', message: 'quota' }, 'You’ve reached today’s translation quota.'],
    [{ code: 'network', message: 'down' }, 'Network error — check your connection and try again.'],
    [{ code: 'shape', message: 'shape' }, 'Couldn’t translate. Try again or switch service.'],
  ])('shows one message for %o', async (error, message) => {
    install({ hub: { ...HUB }, patches: [], translate: () => ({ error }) });
    renderIn(<TranslatePopup text="x" anchor={anchor} onClose={() => {}} />);
    const alert = await screen.findByRole('alert');
    expect(alert.textContent).toContain(message);
  });

  it('ignores an answer to a request made before the last change', async () => {
    let releaseFirst: (value: unknown) => void = () => {};
    const fake: FakeTranslation = {
      hub: { ...HUB },
      patches: [],
      translate: (args) =>
        args.target === 'de' ? new Promise((resolve) => (releaseFirst = resolve)) : { text: 'en français' },
    };
    install(fake);
    renderIn(<TranslatePopup text="hello" anchor={anchor} onClose={() => {}} />);
    const target = await screen.findByRole<HTMLSelectElement>('combobox', { name: 'Target language' });
    await waitFor(() => expect(target.value).toBe('de'));
    fireEvent.change(target, { target: { value: 'fr' } });
    await screen.findByText('en français');
    await act(() => {
      releaseFirst({ text: 'auf Deutsch' });
      return Promise.resolve();
    });
    expect(screen.queryByText('auf Deutsch')).toBeNull();
    expect(fake.patches).toContainEqual({ targetLang: 'fr' });
  });
});

describe('translation ball', () => {
  it('opens on a short move, stores the drop of a longer drag, and hides itself', async () => {
    const fake: FakeTranslation = { hub: { ...HUB }, patches: [], translate: () => ({ text: '' }) };
    install(fake);
    renderIn(<TranslationBall />);
    const ball = await screen.findByRole('button', { name: 'Translation' });

    fireEvent.pointerDown(ball, { clientX: 500, clientY: 500, pointerId: 1 });
    fireEvent.pointerMove(ball, { clientX: 503, clientY: 502, pointerId: 1 });
    fireEvent.pointerUp(ball, { clientX: 503, clientY: 502, pointerId: 1 });
    expect(await screen.findByRole('region', { name: 'Translation' })).toBeTruthy();
    expect(fake.patches).toEqual([]);

    fireEvent.pointerDown(ball, { clientX: 500, clientY: 500, pointerId: 1 });
    fireEvent.pointerMove(ball, { clientX: 400, clientY: 300, pointerId: 1 });
    fireEvent.pointerUp(ball, { clientX: 400, clientY: 300, pointerId: 1 });
    await waitFor(() => expect(fake.patches).toHaveLength(1));
    expect(fake.patches[0]!.dock).toEqual({ x: window.innerWidth - 64 - 100, y: window.innerHeight - 128 - 200 });
    // The panel stays open after a drag.
    fireEvent.click(screen.getByRole('button', { name: 'Hide the ball' }));
    await waitFor(() => expect(screen.queryByRole('button', { name: 'Translation' })).toBeNull());
    expect(fake.patches).toContainEqual({ enabled: false });
  });
});
