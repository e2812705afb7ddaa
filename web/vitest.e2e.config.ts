import { defineConfig } from 'vitest/config';

// Pages in real Chromium against `mirel-cli serve` (MIREL_CLI names the binary).
export default defineConfig({
  test: {
    environment: 'node',
    include: ['e2e/**/*.test.ts'],
    testTimeout: 120_000,
    hookTimeout: 120_000,
    fileParallelism: false,
    // Every expect.poll has this deadline unless it names its own, and then
    // fails with the last mismatch it saw: a page that never settles fails
    // the test, never passes it by running out of time.
    expect: { poll: { timeout: 15_000, interval: 50 } },
  },
});
