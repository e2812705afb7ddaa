import { render } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';

import { AppServiceProvider } from './AppServiceProvider';
import { registerServiceWorker } from './ServiceWorkerRegister';

describe('AppServiceProvider', () => {
  it('installs the request routing before the screens inside run, once per page', () => {
    const original = window.fetch;
    let seenByChild: typeof fetch | null = null;
    function Child() {
      seenByChild = window.fetch;
      return null;
    }
    render(
      <AppServiceProvider>
        <Child />
      </AppServiceProvider>,
    );
    const patched = window.fetch;
    expect(patched).not.toBe(original);
    expect(seenByChild).toBe(patched);
    render(
      <AppServiceProvider>
        <Child />
      </AppServiceProvider>,
    );
    expect(window.fetch).toBe(patched);
  });
});

function fakeWindow(readyState: DocumentReadyState, register?: (url: string) => Promise<unknown>) {
  const listeners: Record<string, () => void> = {};
  const win = {
    navigator: register ? { serviceWorker: { register: vi.fn(register) } } : {},
    document: { readyState },
    addEventListener: (name: string, fn: () => void) => (listeners[name] = fn),
  } as unknown as Window;
  return { win, listeners };
}

describe('registerServiceWorker', () => {
  it('registers at once when the page has loaded, ignoring a refusal', async () => {
    const { win } = fakeWindow('complete', async () => {
      throw new Error('scheme not supported');
    });
    registerServiceWorker(win);
    expect(win.navigator.serviceWorker.register).toHaveBeenCalledWith('/sw.js');
    await Promise.resolve();
  });

  it('waits for the load event otherwise', () => {
    const { win, listeners } = fakeWindow('loading', async () => ({}));
    registerServiceWorker(win);
    expect(win.navigator.serviceWorker.register).not.toHaveBeenCalled();
    listeners.load!();
    expect(win.navigator.serviceWorker.register).toHaveBeenCalledTimes(1);
  });

  it('does nothing without offline-worker support', () => {
    const { win, listeners } = fakeWindow('complete');
    expect(() => registerServiceWorker(win)).not.toThrow();
    expect(listeners).toEqual({});
  });
});
