// The application-wide services in their start-up order, outermost first;
// each may use those above it. The appearance script in the page head comes
// before all of them.

import type { ReactNode } from 'react';

import { AppLockGate } from '../applock/AppLockGate';
import { ThemeProvider } from '../appearance/theme';
import { I18nProvider } from '../i18n/I18nProvider';
import { ModuleSettingsProvider } from '../settings/ModuleSettingsProvider';
import { AppServiceProvider } from './AppServiceProvider';
import {
  AccountSessionProvider,
  E2eeProvider,
  KeyboardLayer,
  OpdsAutoDownloadWatcher,
  ReaderCommandsProvider,
  ReferralClaim,
  SyncProvider,
} from './pending-services';
import { WelcomeOverlay } from '../welcome/WelcomeOverlay';
import { ServiceWorkerRegister } from './ServiceWorkerRegister';

export function AppProviders({ children }: { children: ReactNode }) {
  return (
    <AppServiceProvider>
      <I18nProvider>
        <ThemeProvider>
          <AccountSessionProvider>
            <ServiceWorkerRegister />
            <ReferralClaim />
            <OpdsAutoDownloadWatcher />
            <E2eeProvider>
              <SyncProvider>
                <ModuleSettingsProvider>
                  <ReaderCommandsProvider>
                    <KeyboardLayer>
                      <AppLockGate>
                        {children}
                        <WelcomeOverlay />
                      </AppLockGate>
                    </KeyboardLayer>
                  </ReaderCommandsProvider>
                </ModuleSettingsProvider>
              </SyncProvider>
            </E2eeProvider>
          </AccountSessionProvider>
        </ThemeProvider>
      </I18nProvider>
    </AppServiceProvider>
  );
}
