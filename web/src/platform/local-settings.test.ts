import { describe, expect, it, vi } from 'vitest';

import { createLocalSettings, localSettings, resetLocalSettingsForTests } from './local-settings';

function deferred() {
  let resolve!: () => void;
  let reject!: (e: Error) => void;
  const promise = new Promise<void>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

describe('local settings', () => {
  it('reads the snapshot synchronously, keeping only texts', () => {
    const s = createLocalSettings({ 'mirel.theme': '"dark"', broken: 3 }, vi.fn());
    expect(s.getItem('mirel.theme')).toBe('"dark"');
    expect(s.getItem('broken')).toBeNull();
    expect(s.getItem('absent')).toBeNull();
  });

  it.each([undefined, null, 'text', ['a']])('starts empty from a snapshot of %j', (snapshot) => {
    const s = createLocalSettings(snapshot, vi.fn());
    expect(s.getItem('0')).toBeNull();
  });

  it('shows a write at once and sends the writes in the order they were made', async () => {
    const first = deferred();
    const sent: string[] = [];
    let answered = false;
    const send = vi.fn(async (command: string, args: Record<string, unknown>) => {
      // Each send records whether the write before it had been answered.
      sent.push(`${command} ${String(args.key)}${answered ? ' after the answer' : ''}`);
      if (sent.length === 1) {
        await first.promise;
        answered = true;
      }
    });
    const s = createLocalSettings({}, send);
    s.setItem('a', '1');
    s.removeItem('a');
    expect(s.getItem('a')).toBeNull();
    first.resolve();
    await s.flushed();
    // The removal waited for the answer to the write before it.
    expect(sent).toEqual(['prefs.set a', 'prefs.remove a after the answer']);
    expect(send.mock.calls[0]![1]).toEqual({ key: 'a', value: '1' });
  });

  it('ignores a failed write and goes on with the next', async () => {
    const send = vi.fn().mockRejectedValueOnce(new Error('down')).mockResolvedValue(null);
    const s = createLocalSettings({}, send);
    s.setItem('a', '1');
    s.setItem('b', '2');
    await expect(s.flushed()).resolves.toBeUndefined();
    expect(send).toHaveBeenCalledTimes(2);
    expect(s.getItem('a')).toBe('1');
  });

  it('tells subscribers of this page about changes until they unsubscribe', () => {
    const s = createLocalSettings(
      { k: 'v' },
      vi.fn(() => Promise.resolve(null)),
    );
    const seen: [string, string | null][] = [];
    const stop = s.subscribe((key, value) => seen.push([key, value]));
    s.setItem('k', 'w');
    s.removeItem('k');
    s.removeItem('never-there');
    stop();
    s.setItem('k', 'x');
    expect(seen).toEqual([
      ['k', 'w'],
      ['k', null],
    ]);
  });

  it('builds the page storage from the host snapshot once', () => {
    window.__MIREL_PREFS__ = { 'mirel:welcome-seen': '1' };
    resetLocalSettingsForTests();
    expect(localSettings().getItem('mirel:welcome-seen')).toBe('1');
    window.__MIREL_PREFS__ = {};
    expect(localSettings().getItem('mirel:welcome-seen')).toBe('1');
    delete window.__MIREL_PREFS__;
    resetLocalSettingsForTests();
    expect(localSettings().getItem('mirel:welcome-seen')).toBeNull();
  });
});
