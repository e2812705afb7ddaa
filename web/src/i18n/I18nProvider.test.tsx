import { act, render, renderHook, screen } from '@testing-library/react';
import { describe, expect, it } from 'vitest';

import { I18nProvider, useI18n } from './I18nProvider';

function Probe() {
  const { t, locale, setLocale } = useI18n();
  return (
    <button type="button" onClick={() => setLocale('zh-TW')}>
      {locale}: {t('statsSettings.booksN', { n: 2 })}
    </button>
  );
}

describe('I18nProvider', () => {
  it('fails outside the provider', () => {
    expect(() => renderHook(() => useI18n())).toThrow('useI18n must be used within I18nProvider');
  });

  it('translates and resolves the chosen language', () => {
    render(
      <I18nProvider initialLocale="pt-BR">
        <Probe />
      </I18nProvider>,
    );
    const button = screen.getByRole('button');
    expect(button.textContent).toBe('pt: 2 books');
    expect(document.documentElement.lang).toBe('pt');
    act(() => button.click());
    expect(button.textContent).toBe('zh-Hant: 2 books');
    expect(document.documentElement.lang).toBe('zh-Hant');
  });

  it('writes right-to-left languages right to left', () => {
    render(
      <I18nProvider initialLocale="ar-EG">
        <Probe />
      </I18nProvider>,
    );
    expect(document.documentElement.dir).toBe('rtl');
  });
});
