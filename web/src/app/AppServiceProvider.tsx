// Application services: installs, before any screen can make a request or
// receive a click, the service-request routing and the external-link rule,
// and relays the host's library changes to the window.

import { useState, type ReactNode } from 'react';

import { installExternalLinkRule } from '../platform/external-links';
import { relayLibraryChanges } from '../platform/library-change';
import { relayVocabChanges } from '../vocab/vocab-changed';
import { installRequestRouting } from '../platform/request-routing';

export function installAppServices(): void {
  installRequestRouting(window);
  installExternalLinkRule(document);
  void relayLibraryChanges(window);
  void relayVocabChanges(window);
}

export function AppServiceProvider({ children }: { children: ReactNode }) {
  // Installed during the first render, not in an effect: effects of the
  // screens inside run before this provider's own effects would.
  useState(installAppServices);
  return <>{children}</>;
}
