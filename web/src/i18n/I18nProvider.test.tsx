import { act, render, renderHook, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';

import { fakeDesktopChannel } from '../host/test-channel';
import { resetSettingsCachesForTests } from '../settings/settings-store';
import { fakeSettingsHost, type FakeSettingsHost } from '../settings/test-host';
import { I18nProvider, isRtlLang, useI18n } from './I18nProvider';

function Probe({ next = 'zh-TW' }: { next?: string }) {
  const { t, locale, setLocale } = useI18n();
  return (
    <button type="button" onClick={() => setLocale(next)}>
      {locale}: {t('statsSettings.booksN', { n: 2 })}
    </button>
  );
}

function installHost(stored: Record<string, unknown> = {}): FakeSettingsHost {
  const host = fakeSettingsHost(stored);
  window.__MIREL_IPC__ = fakeDesktopChannel((command, args) => ({
    ok: true,
    value: host.answer(command, args) ?? null,
  }));
  return host;
}

afterEach(() => {
  delete window.__MIREL_IPC__;
  resetSettingsCachesForTests();
  vi.restoreAllMocks();
});

describe('I18nProvider', () => {
  it('fails outside the provider', () => {
    expect(() => renderHook(() => useI18n())).toThrow('useI18n must be used within I18nProvider');
  });

  it('shows English while a language loads, then that language', async () => {
    render(
      <I18nProvider initialLocale="pt-BR">
        <Probe />
      </I18nProvider>,
    );
    const button = screen.getByRole('button');
    expect(button.textContent).toBe('pt: 2 books');
    expect(document.documentElement.lang).toBe('pt');
    await screen.findByText('pt: 2 livros');
  });

  it('has Simplified Chinese at once', () => {
    render(
      <I18nProvider initialLocale="zh-CN">
        <Probe />
      </I18nProvider>,
    );
    expect(screen.getByRole('button').textContent).toBe('zh: 2 本书');
  });

  it('uses the plural forms of the language', async () => {
    render(
      <I18nProvider initialLocale="ru">
        <Probe />
      </I18nProvider>,
    );
    await screen.findByText('ru: 2 книги');
  });

  it('switches to a resolved locale and stores it in the settings record', async () => {
    const host = installHost();
    render(
      <I18nProvider initialLocale="en">
        <Probe />
      </I18nProvider>,
    );
    act(() => screen.getByRole('button').click());
    expect(screen.getByRole('button').textContent).toMatch(/^zh-Hant: /);
    expect(document.documentElement.lang).toBe('zh-Hant');
    await screen.findByText('zh-Hant: 2 本書');
    await vi.waitFor(() => expect(host.record.locale).toBe('zh-Hant'));
  });

  it('starts in the stored language rather than the browser language', async () => {
    vi.spyOn(navigator, 'language', 'get').mockReturnValue('fr-FR');
    installHost({ locale: 'de' });
    render(
      <I18nProvider>
        <Probe />
      </I18nProvider>,
    );
    expect(screen.getByRole('button').textContent).toBe('en: 2 books');
    await screen.findByText('de: 2 Bücher');
  });

  it('starts in the browser language when nothing is stored', async () => {
    vi.spyOn(navigator, 'language', 'get').mockReturnValue('fr-FR');
    installHost({ locale: '' });
    render(
      <I18nProvider>
        <Probe />
      </I18nProvider>,
    );
    await screen.findByText('fr: 2 livres');
  });

  it('stays in English when the settings cannot be read', async () => {
    vi.spyOn(navigator, 'language', 'get').mockReturnValue('fr-FR');
    const asked: string[] = [];
    window.__MIREL_IPC__ = fakeDesktopChannel((command) => {
      asked.push(command);
      return { ok: false, code: 'io', message: 'disk gone' };
    });
    render(
      <I18nProvider>
        <Probe />
      </I18nProvider>,
    );
    await vi.waitFor(() => expect(asked).toContain('settings.load'));
    // The failed reply reaches the provider through promise callbacks alone: one
    // task boundary lets all of them run before the language is checked.
    await act(async () => {
      await new Promise((resolve) => setTimeout(resolve, 0));
    });
    expect(screen.getByRole('button').textContent).toBe('en: 2 books');
  });

  it('writes right-to-left languages right to left and switches back', async () => {
    installHost();
    render(
      <I18nProvider initialLocale="ar-EG">
        <Probe next="de" />
      </I18nProvider>,
    );
    expect(document.documentElement.dir).toBe('rtl');
    expect(document.documentElement.lang).toBe('ar');
    act(() => screen.getByRole('button').click());
    expect(document.documentElement.dir).toBe('ltr');
    expect(document.documentElement.lang).toBe('de');
  });
});

describe('isRtlLang', () => {
  it.each([
    ['ar', true],
    ['he', true],
    ['fa-IR', true],
    ['ur_PK', true],
    ['AR', true],
    ['en', false],
    ['zh-Hant', false],
    ['', false],
    ['arx', false],
  ])('%s → %s', (code, rtl) => {
    expect(isRtlLang(code)).toBe(rtl);
  });
});
