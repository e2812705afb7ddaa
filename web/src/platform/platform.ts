// Facts about the platform the interface runs on. The interface is built for
// several platforms; this build always runs inside the desktop host, and code
// paths of other builds are keyed on these answers.

export type AppPlatform = 'desktop-host';
export type OSPlatform = 'ipados' | 'ios' | 'android' | 'macos' | 'windows' | 'linux' | 'unknown';

const DEFAULT_API_BASE = 'https://api.mirel.app';
const DEFAULT_STORAGE_DOMAIN = 'objects.mirel.app';

export function getAppPlatform(): AppPlatform {
  return 'desktop-host';
}

export function isDesktopHost(): boolean {
  return true;
}

// First match wins; order matters (an iPad's agent also names Macintosh).
const OS_RULES: readonly [readonly string[], OSPlatform][] = [
  [['iPad'], 'ipados'],
  [['iPhone', 'iPod'], 'ios'],
  [['Android'], 'android'],
  [['Macintosh', 'Mac OS X'], 'macos'],
  [['Windows'], 'windows'],
  [['Linux'], 'linux'],
];

export function osPlatformFromUserAgent(userAgent: string): OSPlatform {
  for (const [needles, os] of OS_RULES) {
    if (needles.some((needle) => userAgent.includes(needle))) return os;
  }
  return 'unknown';
}

export function getOSPlatform(): OSPlatform {
  if (typeof navigator === 'undefined') return 'unknown';
  return osPlatformFromUserAgent(navigator.userAgent);
}

function hostConfig(): MirelHostConfig | undefined {
  return typeof window !== 'undefined' ? window.__MIREL_CONFIG__ : undefined;
}

function withoutTrailingSlash(value: string): string {
  return value.endsWith('/') ? value.slice(0, -1) : value;
}

/** The service origin; the host's configuration wins over the build setting. */
export function apiBase(): string {
  const base = hostConfig()?.apiBase || import.meta.env.VITE_MIREL_API_BASE || DEFAULT_API_BASE;
  return withoutTrailingSlash(base);
}

/** An absolute address on the service, for media and image elements only. */
export function apiUrl(path: string): string {
  return apiBase() + path;
}

/** The object-storage domain whose sub-domains carry pre-signed URLs. */
export function storageDomain(): string {
  return hostConfig()?.storageDomain || import.meta.env.VITE_MIREL_STORAGE_DOMAIN || DEFAULT_STORAGE_DOMAIN;
}
