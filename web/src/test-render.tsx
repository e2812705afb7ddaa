// Test support: renders the app's routes at a path, as the window shows them,
// over a fake command channel. Screens are tested through their routes so that
// their route parameters and the providers they rely on are the real ones.

import { render } from '@testing-library/react';
import { BrowserRouter } from 'react-router';

import { fakeDesktopChannel } from './host/test-channel';
import { I18nProvider } from './i18n/I18nProvider';
import type { Locale } from './i18n/locales';
import { AppRoutes } from './routes';
import { ModuleSettingsProvider } from './settings/ModuleSettingsProvider';
import { ReaderCommandsProvider } from './shell/reader-commands';

/** Answers a command as the core would: a value, or { ok, value } / { ok: false, code, message }. */
export type FakeAnswer = (command: string, args: Record<string, unknown>, bytes?: Uint8Array) => unknown;

export interface RouteOptions {
  locale?: Locale;
  /** The reader screen needs the shell's reader commands around the routes. */
  readerCommands?: boolean;
}

export function renderRoute(path: string, answer: FakeAnswer, options: RouteOptions = {}) {
  window.__MIREL_IPC__ = fakeDesktopChannel(answer);
  window.history.replaceState(null, '', path);
  const routes = options.readerCommands ? (
    <ReaderCommandsProvider>
      <AppRoutes />
    </ReaderCommandsProvider>
  ) : (
    <AppRoutes />
  );
  return render(
    <BrowserRouter>
      <I18nProvider initialLocale={options.locale ?? 'en'}>
        <ModuleSettingsProvider>{routes}</ModuleSettingsProvider>
      </I18nProvider>
    </BrowserRouter>,
  );
}
