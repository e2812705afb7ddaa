// Application-wide services whose own work has not been built yet. Each one
// only passes its children through, in the place the start-up order gives it,
// so the order is fixed now and each service drops in without moving others.

import type { ReactNode } from 'react';

type Wrapper = ({ children }: { children: ReactNode }) => ReactNode;

const passThrough: Wrapper = ({ children }) => children;

// Filled by the account issue: restores the session from "mirel-auth.json"
// and completes sign-in callbacks from deep links.
export const AccountSessionProvider: Wrapper = passThrough;

// Filled by the referral-claim feature; renders nothing of its own.
export function ReferralClaim() {
  return null;
}

// Filled by the catalogue issue: the OPDS auto-download check.
export function OpdsAutoDownloadWatcher() {
  return null;
}

// Filled by the end-to-end encryption issue: unlocks the sync keys.
export const E2eeProvider: Wrapper = passThrough;

// Filled by the sync issue: the account sync engine and its triggers.
export const SyncProvider: Wrapper = passThrough;

// The registry through which the reader offers commands, and the window-wide
// keyboard shortcuts with the command palette.
export { ReaderCommandsProvider } from '../shell/reader-commands';
export { KeyboardLayer } from '../shell/KeyboardLayer';
