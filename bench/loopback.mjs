// Starts `mirel-cli serve` (the loopback mode) on a free port with a data
// folder of its own, for the benchmarks that drive pages in Chromium.
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

/** Resolves with the page address (token included) and a stop() that also removes the data. */
export async function startLoopback(cli, name) {
  const data = mkdtempSync(join(tmpdir(), `mirel-bench-${name}-`));
  const server = spawn(cli, ['serve', '--port', '0', '--data-dir', data], {
    stdio: ['ignore', 'pipe', 'inherit'],
    env: { ...process.env, XDG_DATA_HOME: join(data, 'xdg') },
  });
  const url = await new Promise((resolve, reject) => {
    let text = '';
    server.stdout.on('data', (chunk) => {
      text += chunk;
      const m = /(http:\/\/127\.0\.0\.1:\d+\/\?token=\S+)/.exec(text);
      if (m) resolve(m[1]);
    });
    server.on('exit', () => reject(new Error('mirel-cli serve ended')));
  });
  return {
    url,
    stop() {
      server.kill();
      rmSync(data, { recursive: true, force: true });
    },
  };
}
