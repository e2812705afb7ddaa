import { act, render, screen } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';

vi.mock('./catalogues', async (original) => ({
  ...(await original<typeof import('./catalogues')>()),
  loadCatalog: vi.fn(() => Promise.reject(new Error('chunk failed to load'))),
}));

const { I18nProvider, useI18n } = await import('./I18nProvider');
const { loadCatalog } = await import('./catalogues');

function Probe() {
  const { t, locale } = useI18n();
  return (
    <p>
      {locale}: {t('applock.incorrect')}
    </p>
  );
}

describe('I18nProvider when a catalogue cannot be loaded', () => {
  it('keeps the choice and shows English', async () => {
    render(
      <I18nProvider initialLocale="de">
        <Probe />
      </I18nProvider>,
    );
    await vi.waitFor(() => expect(loadCatalog).toHaveBeenCalledWith('de'));
    // The provider handled the refusal before this await ends: its handler was
    // attached to the same promise first.
    const refused = vi.mocked(loadCatalog).mock.results[0]!.value as Promise<unknown>;
    await act(() =>
      refused.then(
        () => expect.unreachable('the catalogue must fail to load'),
        () => undefined,
      ),
    );
    expect(screen.getByText('de: Incorrect PIN')).toBeTruthy();
    expect(document.documentElement.lang).toBe('de');
  });
});
