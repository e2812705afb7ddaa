import { render } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';

import { AppServiceProvider } from './AppServiceProvider';
import { registerServiceWorker } from './ServiceWorkerRegister';

describe('AppServiceProvider', () => {
  it('installs the request routing before the screens inside run, once per page', () => {
    // eslint-disable-next-line @typescript-eslint/unbound-method -- compared by identity, never called
    const original = window.fetch;
    let seenByChild: typeof fetch | null = null;
    function Child() {
      // eslint-disable-next-line @typescript-eslint/unbound-method -- compared by identity, never called
      seenByChild = window.fetch;
      return null;
    }
    render(
      <AppServiceProvider>
        <Child />
      </AppServiceProvider>,
    );
    // eslint-disable-next-line @typescript-eslint/unbound-method -- compared by identity, never called
    const patched = window.fetch;
    expect(patched).not.toBe(original);
    expect(seenByChild).toBe(patched);
    render(
      <AppServiceProvider>
        <Child />
      </AppServiceProvider>,
    );
    // eslint-disable-next-line @typescript-eslint/unbound-method -- compared by identity, never called
    expect(window.fetch).toBe(patched);
  });
});

function fakeWindow(readyState: DocumentReadyState, register?: (url: string) => Promise<unknown>) {
  const listeners: Record<string, () => void> = {};
  const registerMock = vi.fn(register);
  const win = {
    navigator: register ? { serviceWorker: { register: registerMock } } : {},
    document: { readyState },
    addEventListener: (name: string, fn: () => void) => (listeners[name] = fn),
  } as unknown as Window;
  return { win, listeners, register: registerMock };
}

describe('registerServiceWorker', () => {
  it('registers at once when the page has loaded, ignoring a refusal', async () => {
    const { win, register } = fakeWindow('complete', async () => {
      throw new Error('scheme not supported');
    });
    registerServiceWorker(win);
    expect(register).toHaveBeenCalledWith('/sw.js');
    await Promise.resolve();
  });

  it('waits for the load event otherwise', () => {
    const { win, listeners, register } = fakeWindow('loading', async () => ({}));
    registerServiceWorker(win);
    expect(register).not.toHaveBeenCalled();
    listeners.load!();
    expect(register).toHaveBeenCalledTimes(1);
  });

  it('does nothing without offline-worker support', () => {
    const { win, listeners } = fakeWindow('complete');
    expect(() => registerServiceWorker(win)).not.toThrow();
    expect(listeners).toEqual({});
  });
});
