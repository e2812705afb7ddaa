// Application-wide services whose own work has not been built yet. Each one
// only passes its children through, in the place the start-up order gives it,
// so the order is fixed now and each service drops in without moving others.

import type { ReactNode } from 'react';

type Wrapper = ({ children }: { children: ReactNode }) => ReactNode;

const passThrough: Wrapper = ({ children }) => children;

// Filled by the appearance issue: stored light/dark/system mode, `useTheme`.
export const ThemeProvider: Wrapper = passThrough;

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

// Filled by the shell issue: the registry through which the reader offers commands.
export const ReaderCommandsProvider: Wrapper = passThrough;

// Filled by the shell issue: the window-wide keyboard shortcuts and the command palette.
export const KeyboardLayer: Wrapper = passThrough;

// Filled by the app-lock issue: hides the screen until the PIN is entered.
export const AppLockGate: Wrapper = passThrough;

// Filled by the welcome issue: the first-run overlay over the library.
export function WelcomeOverlay() {
  return null;
}
