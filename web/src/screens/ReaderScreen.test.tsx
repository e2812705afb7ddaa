import { render, screen } from '@testing-library/react';
import { BrowserRouter, Route, Routes } from 'react-router';
import { afterEach, describe, expect, it } from 'vitest';

import { I18nProvider } from '../i18n/I18nProvider';
import { resetSettingsCachesForTests } from '../settings/settings-store';
import { renderRoute } from '../test-render';
import { ReaderScreen } from './ReaderScreen';

function renderReader(path: string, answer: (command: string, args: Record<string, unknown>) => unknown) {
  return renderRoute(path, (command, args) => answer(command, args) ?? { ok: true, value: null }, {
    readerCommands: true,
  });
}

afterEach(() => {
  delete window.__MIREL_IPC__;
  resetSettingsCachesForTests();
});

describe('ReaderScreen', () => {
  it('goes to the library without a book', async () => {
    window.history.replaceState(null, '', '/reader?loc=x');
    render(
      <BrowserRouter>
        <I18nProvider initialLocale="en">
          <Routes>
            <Route path="/reader" element={<ReaderScreen />} />
            <Route path="/library" element={<p>library</p>} />
          </Routes>
        </I18nProvider>
      </BrowserRouter>,
    );
    expect(await screen.findByText('library')).toBeTruthy();
    expect(window.location.pathname).toBe('/library');
  });

  it('says when the stored file is gone, with a way back', async () => {
    renderReader('/reader?book=abc', (command) =>
      command === 'books.open' ? { ok: false, code: 'not_found', message: 'File not found' } : undefined,
    );
    expect(screen.getByText('Opening…')).toBeTruthy();
    const alert = await screen.findByRole('alert');
    expect(alert.textContent).toContain('This book’s file is no longer in local storage. Re-import it.');
    expect(alert.querySelector('a')?.getAttribute('href')).toBe('/library');
  });

  it('shows the engine’s message when the book cannot be opened', async () => {
    renderReader('/reader?hash=abc', (command) =>
      command === 'books.open' ? { ok: false, code: 'book_format', message: 'Invalid EPUB: no package' } : undefined,
    );
    expect((await screen.findByRole('alert')).textContent).toContain(
      'Couldn’t open this file: Invalid EPUB: no package',
    );
  });
});
