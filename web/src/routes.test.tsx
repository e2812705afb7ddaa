import { act, render, screen, waitFor } from '@testing-library/react';
import type { ReactNode } from 'react';

import { fakeDesktopChannel } from './host/test-channel';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { BrowserRouter } from 'react-router';

import { ThemeProvider } from './appearance/theme';
import { I18nProvider } from './i18n/I18nProvider';
import { createLocalSettings } from './platform/local-settings';
import { AppRoutes, ROUTES } from './routes';
import { ModuleSettingsProvider } from './settings/ModuleSettingsProvider';
import { resetSettingsCachesForTests } from './settings/settings-store';
import { fakeSettingsHost } from './settings/test-host';

function renderAt(path: string) {
  window.history.replaceState(null, '', path);
  return render(
    <BrowserRouter>
      <I18nProvider initialLocale="en">
        <ThemeProvider storage={createLocalSettings({}, () => Promise.resolve(null))}>
          <ModuleSettingsProvider>
            <AppRoutes />
          </ModuleSettingsProvider>
        </ThemeProvider>
      </I18nProvider>
    </BrowserRouter>,
  );
}

function withShell(children: ReactNode) {
  return <ModuleSettingsProvider>{children}</ModuleSettingsProvider>;
}

afterEach(() => {
  delete window.__MIREL_IPC__;
  resetSettingsCachesForTests();
});

describe('routes', () => {
  it.each(['/', '/index.html'])('replaces "%s" with "/library" without adding a history entry', async (start) => {
    const host = fakeSettingsHost();
    window.__MIREL_IPC__ = fakeDesktopChannel((c, a) => host.answer(c, a) ?? { version: '1.1.0' });
    window.history.replaceState(null, '', start);
    const before = window.history.length;
    renderAt(start);
    expect(window.location.pathname).toBe('/library');
    expect(window.history.length).toBe(before);
    expect(await screen.findByRole('heading', { level: 1, name: 'My Studio' })).toBeTruthy();
    expect(await screen.findByText('Mirel 1.1.0')).toBeTruthy();
  });

  it('says the library failed to load, without a version, when the host does not answer', async () => {
    window.__MIREL_IPC__ = fakeDesktopChannel(() => ({ ok: false, code: 'x', message: 'down' }));
    renderAt('/library');
    expect(await screen.findByText('The library could not be loaded.')).toBeTruthy();
    expect(screen.queryByText('Your library is empty')).toBeNull();
    await act(async () => {});
    expect(screen.queryByText(/^Mirel \d/)).toBeNull();
  });

  const pending: [string, string][] = [
    ['/opds', 'Online Library'],
    ['/profile', 'Profile'],
    ['/admin/moderation', 'Moderation'],
    ['/settings/ai', 'Settings'],
    ['/settings/about', 'About Mirel'],
    ['/manga/read', 'Manga'],
  ];
  it.each(pending)('%s is an honest pending screen titled %s', (path, title) => {
    renderAt(path);
    expect(screen.getByRole('heading', { level: 1 }).textContent).toBe(title);
    expect(screen.getByText('This screen is not available yet.')).toBeTruthy();
  });

  it('"/reader" without a book goes to the library', async () => {
    renderAt('/reader');
    expect(window.location.pathname).toBe('/library');
  });

  it('"/soon" offers the way back to the library', () => {
    renderAt('/soon');
    expect(screen.getByRole('heading', { level: 1 }).textContent).toBe('Coming soon');
    expect(screen.getByText('This module is on the way.')).toBeTruthy();
    expect(screen.getByRole('main').querySelector('a')?.textContent).toBe('My Studio');
    expect(screen.getByRole('main').querySelector('a')?.getAttribute('href')).toBe('/library');
  });

  it.each(['/404', '/no/such/screen', '/libraryx'])('%s shows the not-found screen', (path) => {
    renderAt(path);
    expect(screen.getByRole('heading', { level: 1 }).textContent).toBe('Page not found');
  });

  it('gives every route a title in the English catalogue', async () => {
    const { default: en } = await import('./i18n/messages/en');
    for (const route of ROUTES) expect(en[route.titleKey], route.path).toBeTypeOf('string');
  });

  it('covers every screen of the route table', () => {
    const paths = [...new Set(ROUTES.map((r) => r.path.replace(/\/\*$/, '')))].filter(
      (p) => !p.startsWith('/settings/'),
    );
    const expected = [
      '/library',
      '/library/books',
      '/book',
      '/reader',
      '/search',
      '/notebook',
      '/stats',
      '/audiobooks',
      '/listen',
      '/podcasts',
      '/radio',
      '/opds',
      '/news',
      '/send',
      '/comics',
      '/manga/read',
      '/papers',
      '/review',
      '/study',
      '/profile',
      '/lookups',
      '/ask',
      '/video',
      '/clubs',
      '/chat',
      '/admin/moderation',
      '/login',
      '/e2ee',
      '/applock',
      '/onboarding',
      '/settings',
      '/terms',
      '/privacy',
      '/impressum',
      '/soon',
      '/404',
    ];
    expect([...paths].sort()).toEqual([...expected].sort());
  });
});

describe('AppShell', () => {
  it('raises the palette event and goes back to its target', async () => {
    const { AppShell } = await import('./shell/AppShell');
    const { Routes, Route } = await import('react-router');
    window.history.replaceState(null, '', '/settings/gestures');
    render(
      <BrowserRouter>
        <I18nProvider initialLocale="en">
          <Routes>
            <Route
              path="/settings/gestures"
              element={withShell(
                <AppShell title="Tap zones" back="/settings" width="reading">
                  body
                </AppShell>,
              )}
            />
            <Route path="/settings" element={<p>settings home</p>} />
          </Routes>
        </I18nProvider>
      </BrowserRouter>,
    );
    const opened = vi.fn();
    window.addEventListener('mirel:open-command-palette', opened);
    act(() => screen.getByRole('button', { name: 'Open command palette' }).click());
    window.removeEventListener('mirel:open-command-palette', opened);
    expect(opened).toHaveBeenCalledTimes(1);

    expect(screen.getByRole('link', { name: 'Skip to content' }).getAttribute('href')).toBe('#mirel-main');
    expect(screen.getByRole('main').className).toContain('shell-main--reading');
    act(() => screen.getByRole('button', { name: /Back/ }).click());
    expect(window.location.pathname).toBe('/settings');
    expect(screen.getByText('settings home')).toBeTruthy();
  });

  it('has no header without title, actions, sub-navigation or back target', async () => {
    const { AppShell } = await import('./shell/AppShell');
    render(
      <BrowserRouter>
        <I18nProvider initialLocale="en">{withShell(<AppShell>plain</AppShell>)}</I18nProvider>
      </BrowserRouter>,
    );
    expect(screen.queryByRole('banner')).toBeNull();
    expect(screen.getByRole('main').textContent).toBe('plain');
  });
});

describe('primary navigation', () => {
  it('offers the primary destinations but stats, marking the active one', async () => {
    const host = fakeSettingsHost();
    window.__MIREL_IPC__ = fakeDesktopChannel((c, a) => host.answer(c, a));
    renderAt('/podcasts');
    const bar = screen.getByRole('navigation', { name: 'Primary navigation' });
    // "My Studio" shows at once ("reading" is always on); the rest once the modules are known.
    await waitFor(() => expect(bar.querySelectorAll('a').length).toBe(5));
    const links = Array.from(bar.querySelectorAll('a'));
    expect(links.map((a) => [a.textContent, a.getAttribute('href')])).toEqual([
      ['My Studio', '/library'],
      ['Listen', '/audiobooks'],
      ['Discover', '/opds'],
      ['Learn', '/review'],
      ['Clubs', '/clubs'],
    ]);
    expect(links.filter((a) => a.getAttribute('aria-current') === 'page').map((a) => a.textContent)).toEqual([
      'Listen',
    ]);
  });

  it('hides destinations none of whose modules is on', async () => {
    const { bottomBarDestinations } = await import('./shell/navigation');
    const onlyReading = bottomBarDestinations((m) => m === 'reading');
    expect(onlyReading.map((d) => d.id)).toEqual(['library']);
  });

  it('follows the stored module settings', async () => {
    const host = fakeSettingsHost({
      modules: { workspaceProfile: 'listener', enabledModules: ['reading', 'podcasts'] },
    });
    window.__MIREL_IPC__ = fakeDesktopChannel((c, a) => host.answer(c, a));
    renderAt('/library');
    const bar = screen.getByRole('navigation', { name: 'Primary navigation' });
    await waitFor(() =>
      expect(Array.from(bar.querySelectorAll('a')).map((a) => a.textContent)).toEqual(['My Studio', 'Listen']),
    );
  });
});
