// The interface in real Chromium, served by `mirel-cli serve` (the loopback
// mode): routes, a command round-trip, a service request through the bridge,
// the grant, and the server's token check.
import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';

import { startMirelForFile } from './harness';

let origin: string;
let page: Page;

startMirelForFile({}, (mirel) => {
  ({ origin, page } = mirel);
});

describe('interface over the loopback mode', () => {
  it('sends the root page to the library and shows the host version', async () => {
    await page.goto(`${origin}/`);
    await page.waitForURL(`${origin}/library`);
    await expect(page.getByRole('heading', { level: 1 }).textContent()).resolves.toBe('My Studio');
    // app.info answered through the command bridge.
    await page.getByText(/^Mirel \d+\.\d+\.\d+$/).waitFor();
    await expect(page.title()).resolves.toBe('Mirel — read · listen · learn');
  });

  it('shows the not-found screen for an unknown path', async () => {
    await page.goto(`${origin}/no/such/screen`);
    await expect(page.getByRole('heading', { level: 1 }).textContent()).resolves.toBe('Page not found');
  });

  it('shows a pending screen at a route not built yet', async () => {
    await page.goto(`${origin}/settings/ai`);
    await page.getByText('This screen is not available yet.').waitFor();
  });

  it('answers a service request from the page through the bridge', async () => {
    await page.goto(`${origin}/library`);
    const result = await page.evaluate(async () => {
      const res = await fetch('/api/health');
      return { status: res.status, type: res.headers.get('content-type'), body: await res.json() };
    });
    expect(result.status).toBe(200);
    expect(result.type).toContain('application/json');
    expect(result.body).toMatchObject({ status: 'ok' });
  });

  it('refuses a command outside the grant', async () => {
    await page.goto(`${origin}/library`);
    const reply = await page.evaluate(async () => {
      const res = await fetch('/__mirel/ipc', {
        method: 'POST',
        headers: { 'Content-Type': 'application/json' },
        body: JSON.stringify({ command: 'plugin:opener|open_path', args: { path: '/' } }),
      });
      return res.json();
    });
    expect(reply).toMatchObject({
      ok: false,
      message: 'Command plugin:opener|open_path not allowed by ACL',
    });
  });

  it('refuses requests without the token', async () => {
    const page403 = await fetch(`${origin}/library`);
    expect(page403.status).toBe(403);
    const ipc403 = await fetch(`${origin}/__mirel/ipc`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json', Origin: origin },
      body: JSON.stringify({ command: 'app.info', args: {} }),
    });
    expect(ipc403.status).toBe(403);
  });
});
