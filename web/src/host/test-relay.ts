// Test support: the contract every relay of a host event keeps. It listens to
// the host event once however often it is started, and raises each delivery
// as a window event.
import { expect, vi } from 'vitest';

import { fakeDesktopChannel } from './test-channel';

export async function expectRelaysHostEvent(
  relay: (target: Window) => Promise<unknown>,
  hostEvent: string,
  windowEvent: string,
): Promise<void> {
  const id = 7;
  let handler = 0;
  const channel = fakeDesktopChannel((command, args) => {
    if (command !== 'plugin:event|listen') return { ok: false, code: 'x', message: 'unexpected' };
    expect(args.event).toBe(hostEvent);
    handler = args.handler as number;
    return id;
  });
  const invoke = vi.spyOn(channel, 'invoke');
  window.__MIREL_IPC__ = channel;
  try {
    await relay(window);
    await relay(window);
    expect(invoke).toHaveBeenCalledTimes(1);

    const seen = vi.fn();
    window.addEventListener(windowEvent, seen);
    window.__MIREL_IPC_DELIVER__!({ event: hostEvent, id, payload: null, handler });
    window.removeEventListener(windowEvent, seen);
    expect(seen).toHaveBeenCalledTimes(1);
  } finally {
    delete window.__MIREL_IPC__;
  }
}
