// The interface in real Chromium, served by `mirel-cli serve` (the loopback
// mode): routes, a command round-trip, a service request through the bridge,
// the grant, and the server's token check.
import { spawn, type ChildProcess } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createInterface } from 'node:readline';

import { chromium, type BrowserContext, type Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

const CHROMIUM = process.env.MIREL_CHROMIUM ?? '/usr/bin/chromium';
const CHROMIUM_ARGS = [
  '--headless',
  '--no-sandbox',
  '--disable-gpu',
  '--disable-quic',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
];
const READY_LINE = /^Mirel is running at (http:\/\/127\.0\.0\.1:\d+)\/\?token=(\S+)$/;

let server: ChildProcess;
let origin: string;
let token: string;
let context: BrowserContext;
let page: Page;
const scratch = mkdtempSync(join(tmpdir(), 'mirel-e2e-'));

function startServer(cli: string): Promise<void> {
  // The built-in API base: service requests are answered by the embedded service.
  const env: NodeJS.ProcessEnv = { ...process.env, XDG_DATA_HOME: join(scratch, 'xdg') };
  delete env.MIREL_API_BASE;
  server = spawn(cli, ['serve', '--data-dir', join(scratch, 'data')], {
    stdio: ['ignore', 'pipe', 'pipe'],
    env,
  });
  let stderr = '';
  server.stderr!.on('data', (chunk: Buffer) => (stderr += chunk.toString()));
  return new Promise((resolve, reject) => {
    const lines = createInterface({ input: server.stdout! });
    lines.once('line', (line) => {
      const match = READY_LINE.exec(line);
      if (!match) {
        reject(new Error(`unexpected first line from mirel-cli serve: ${line}`));
        return;
      }
      origin = match[1]!;
      token = match[2]!;
      resolve();
    });
    server.once('exit', (code) => reject(new Error(`mirel-cli serve ended (${code}): ${stderr}`)));
    server.once('error', reject);
  });
}

beforeAll(async () => {
  const cli = process.env.MIREL_CLI;
  if (!cli) throw new Error('MIREL_CLI must name the mirel-cli executable');
  await startServer(cli);
  context = await chromium.launchPersistentContext(join(scratch, 'profile'), {
    executablePath: CHROMIUM,
    headless: true,
    args: CHROMIUM_ARGS,
  });
  page = context.pages()[0] ?? (await context.newPage());
  // The first visit carries the token; the server answers with the cookie.
  await page.goto(`${origin}/?token=${token}`);
});

afterAll(async () => {
  await context?.close();
  if (server && server.exitCode === null) {
    const ended = new Promise((resolve) => server.once('exit', resolve));
    server.kill('SIGTERM');
    await ended;
  }
  rmSync(scratch, { recursive: true, force: true });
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
