// The service-request rule: requests the interface makes with the standard
// request call that are meant for the service leave through the host's HTTP
// bridge; everything else stays with the web view.

import { apiBase, storageDomain } from './platform';

type FetchFn = typeof fetch;

const SERVICE_PATH_PREFIXES = ['/api/', '/storage/', '/sync/'];

function originOf(url: string): string | null {
  try {
    return new URL(url).origin;
  } catch {
    return null;
  }
}

/**
 * The absolute URL to send through the bridge for a request target, or null
 * when the web view should handle it. Only plain text targets qualify.
 */
export function serviceRequestUrl(target: unknown): string | null {
  if (typeof target !== 'string') return null;
  if (SERVICE_PATH_PREFIXES.some((prefix) => target.startsWith(prefix))) {
    return apiBase() + target;
  }
  let url: URL;
  try {
    url = new URL(target);
  } catch {
    return null;
  }
  const storageSuffix = '.' + storageDomain().toLowerCase();
  if (url.hostname.toLowerCase().endsWith(storageSuffix)) return target;
  if (url.origin === originOf(apiBase())) return target;
  return null;
}

/** A request call that bridges service requests and hands the rest to `original`. */
export function routedFetch(
  original: FetchFn,
  bridged: (url: string, init?: RequestInit) => Promise<Response>,
): FetchFn {
  return (input: RequestInfo | URL, init?: RequestInit) => {
    const url = serviceRequestUrl(input);
    return url === null ? original(input, init) : bridged(url, init);
  };
}

// The bridge's client is loaded on first use, once for the page.
let bridgeModule: Promise<typeof import('../host/http-bridge')> | null = null;

function loadBridge(): Promise<typeof import('../host/http-bridge')> {
  if (!bridgeModule) {
    bridgeModule = import('../host/http-bridge');
    bridgeModule.catch(() => {
      bridgeModule = null;
    });
  }
  return bridgeModule;
}

async function viaBridge(url: string, init?: RequestInit): Promise<Response> {
  const { bridgedFetch } = await loadBridge();
  return bridgedFetch(url, init);
}

const INSTALLED = Symbol.for('mirel.requestRouting');

/** Replaces `win.fetch` with the routed call; at most once per page. */
export function installRequestRouting(win: Window = window): void {
  const flags = win as unknown as Record<symbol, boolean>;
  if (flags[INSTALLED]) return;
  flags[INSTALLED] = true;
  const original = win.fetch.bind(win);
  win.fetch = routedFetch(original, viaBridge);
}
