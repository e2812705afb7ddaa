// The offline worker: keeps the interface's own files so that the shell opens
// without a network. Service data is never served from here.

const CACHE_NAME = 'mirel-shell-v1';
const SHELL_PAGE = '/library';
const PRECACHE = ['/library', '/manifest.webmanifest', '/icon-192.png', '/icon-512.png'];
const IMMUTABLE_SEGMENTS = ['/kuromoji-dict/', '/pdfjs/', '/libarchive/', '/ru-stress/', '/frequency/'];

function isImmutable(path) {
  return (
    path.startsWith('/_next/static/') ||
    path === '/sql-wasm-browser.wasm' ||
    IMMUTABLE_SEGMENTS.some((segment) => path.includes(segment))
  );
}

function store(cache, request, response) {
  // Partial and opaque answers are refused by the cache; that is no failure.
  cache.put(request, response).catch(() => {});
}

self.addEventListener('install', (event) => {
  self.skipWaiting();
  event.waitUntil(
    caches.open(CACHE_NAME).then((cache) =>
      // Entry by entry, so that one missing file does not abort the install.
      Promise.all(PRECACHE.map((url) => cache.add(url).catch(() => {}))),
    ),
  );
});

self.addEventListener('activate', (event) => {
  event.waitUntil(
    caches
      .keys()
      .then((names) => Promise.all(names.filter((name) => name !== CACHE_NAME).map((name) => caches.delete(name))))
      .then(() => self.clients.claim()),
  );
});

async function networkFirst(request) {
  const cache = await caches.open(CACHE_NAME);
  try {
    const response = await fetch(request);
    if (response.ok) store(cache, request, response.clone());
    return response;
  } catch {
    return (await cache.match(request)) || (await cache.match(SHELL_PAGE)) || Response.error();
  }
}

async function cacheFirst(request) {
  const cache = await caches.open(CACHE_NAME);
  const cached = await cache.match(request);
  if (cached) return cached;
  const response = await fetch(request);
  if (response.ok) store(cache, request, response.clone());
  return response;
}

async function staleWhileRevalidate(event, request) {
  const cache = await caches.open(CACHE_NAME);
  const cached = await cache.match(request);
  const refreshed = fetch(request).then((response) => {
    if (response.ok) store(cache, request, response.clone());
    return response;
  });
  if (cached) {
    event.waitUntil(refreshed.catch(() => {}));
    return cached;
  }
  return refreshed;
}

self.addEventListener('fetch', (event) => {
  const request = event.request;
  if (request.method !== 'GET') return;
  const url = new URL(request.url);
  if (url.origin !== self.location.origin) return;
  // "/__mirel/" is the host's own channel (configuration, event stream): live, never stored.
  if (url.pathname.startsWith('/api/') || url.pathname.startsWith('/__mirel/')) return;
  if (request.mode === 'navigate') {
    event.respondWith(networkFirst(request));
  } else if (isImmutable(url.pathname)) {
    event.respondWith(cacheFirst(request));
  } else {
    event.respondWith(staleWhileRevalidate(event, request));
  }
});
