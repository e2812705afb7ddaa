// The pages' test harness: `mirel-cli serve` (the loopback mode) on a fresh
// data folder, and real Chromium already holding the session cookie.
import { spawn, type ChildProcess } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createInterface } from 'node:readline';

import { chromium, type BrowserContext, type Page } from 'playwright-core';
import { afterAll, beforeAll } from 'vitest';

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

export interface Mirel {
  origin: string;
  token: string;
  context: BrowserContext;
  page: Page;
  /** A scratch folder of this run, removed by stop(). */
  scratch: string;
  stop(): Promise<void>;
}

function startServer(cli: string, scratch: string) {
  // The built-in API base: service requests are answered by the embedded service.
  const env: NodeJS.ProcessEnv = { ...process.env, XDG_DATA_HOME: join(scratch, 'xdg') };
  delete env.MIREL_API_BASE;
  const server = spawn(cli, ['serve', '--test-commands', '--data-dir', join(scratch, 'data')], {
    stdio: ['ignore', 'pipe', 'pipe'],
    env,
  });
  let stderr = '';
  server.stderr.on('data', (chunk: Buffer) => (stderr += chunk.toString()));
  const ready = new Promise<{ origin: string; token: string }>((resolve, reject) => {
    createInterface({ input: server.stdout }).once('line', (line) => {
      const match = READY_LINE.exec(line);
      if (!match) {
        reject(new Error(`unexpected first line from mirel-cli serve: ${line}`));
        return;
      }
      resolve({ origin: match[1]!, token: match[2]! });
    });
    server.once('exit', (code) => reject(new Error(`mirel-cli serve ended (${code}): ${stderr}`)));
    server.once('error', reject);
  });
  return { server, ready };
}

async function stopServer(server: ChildProcess) {
  if (server.exitCode !== null) return;
  const ended = new Promise((resolve) => server.once('exit', resolve));
  server.kill('SIGTERM');
  await ended;
}

/** The loopback server's answer to a core command. */
interface CommandReply {
  ok: boolean;
  value?: unknown;
  code?: string;
  message?: string;
}

/** The reply's value; a failed command throws with its code and message, so that a failed set-up fails the test. */
function valueOf<T>(command: string, reply: CommandReply): T {
  if (!reply.ok) throw new Error(`${command} failed: ${reply.code ?? 'no code'}: ${reply.message ?? 'no message'}`);
  return reply.value as T;
}

/** Runs a core command from the page (as the interface does) and answers its value. */
export async function callFromPage<T = unknown>(page: Page, command: string, args: object = {}): Promise<T> {
  const reply = await page.evaluate(
    async ([command, args]) => {
      const res = await fetch('/__mirel/ipc', {
        method: 'POST',
        headers: { 'Content-Type': 'application/json' },
        body: JSON.stringify({ command, args }),
      });
      return (await res.json()) as CommandReply;
    },
    [command, args] as const,
  );
  return valueOf<T>(command, reply);
}

/**
 * Runs a core command with a raw payload from the page, as the interface sends
 * files (base64 across the test boundary: a number array of megabytes is slow).
 */
export async function callWithBytes<T = unknown>(
  page: Page,
  command: string,
  args: object,
  bytes: Uint8Array,
): Promise<T> {
  const reply = await page.evaluate(
    async ([command, args, b64]) => {
      const res = await fetch('/__mirel/ipc', {
        method: 'POST',
        headers: {
          'Content-Type': 'application/octet-stream',
          'X-Mirel-Command': command,
          'X-Mirel-Args': encodeURIComponent(JSON.stringify(args)),
        },
        body: Uint8Array.from(atob(b64), (c) => c.charCodeAt(0)),
      });
      return (await res.json()) as CommandReply;
    },
    [command, args, Buffer.from(bytes).toString('base64')] as const,
  );
  return valueOf<T>(command, reply);
}

/** Imports a book file through the core, as the library's file picker does, and answers its hash. */
export async function importBookBytes(page: Page, fileName: string, bytes: Uint8Array, type = ''): Promise<string> {
  const result = await callWithBytes<{ ok: boolean; hash: string; message?: string }>(
    page,
    'import.importFile',
    { fileName, type },
    bytes,
  );
  if (!result.ok) throw new Error(`import of ${fileName} failed: ${result.message}`);
  return result.hash;
}

/**
 * Imports a plain-text book through the core, as a file dropped on the library would be,
 * and answers its hash.
 */
export function importTextBook(page: Page, fileName: string, text: string): Promise<string> {
  return importBookBytes(page, fileName, new TextEncoder().encode(text), 'text/plain');
}

export interface StartOptions {
  viewport?: { width: number; height: number };
  acceptDownloads?: boolean;
}

/**
 * Starts Mirel before the first test of the calling file and stops it after the last one;
 * `ready` runs once it is up, to take what the tests use and prepare what they all need.
 */
export function startMirelForFile(options: StartOptions, ready: (mirel: Mirel) => void | Promise<void>): void {
  let mirel: Mirel | undefined;
  beforeAll(async () => {
    mirel = await startMirel(options);
    await ready(mirel);
  });
  afterAll(async () => {
    await mirel?.stop();
  });
}

export async function startMirel(options: StartOptions = {}): Promise<Mirel> {
  const cli = process.env.MIREL_CLI;
  if (!cli) throw new Error('MIREL_CLI must name the mirel-cli executable');
  const scratch = mkdtempSync(join(tmpdir(), 'mirel-e2e-'));
  const { server, ready } = startServer(cli, scratch);
  const { origin, token } = await ready;
  const context = await chromium.launchPersistentContext(join(scratch, 'profile'), {
    executablePath: CHROMIUM,
    headless: true,
    args: CHROMIUM_ARGS,
    ...options,
  });
  const page = context.pages()[0] ?? (await context.newPage());
  // The first visit carries the token; the server answers with the cookie.
  await page.goto(`${origin}/?token=${token}`);
  // The first-visit overlay would cover the library that every test starts on.
  await callFromPage(page, 'prefs.set', { key: 'mirel:welcome-seen', value: '1' });
  await page.reload();
  return {
    origin,
    token,
    context,
    page,
    scratch,
    async stop() {
      await context.close();
      await stopServer(server);
      rmSync(scratch, { recursive: true, force: true });
    },
  };
}
