import { defineConfig } from 'vitest/config';

// Pages in real Chromium against `mirel-cli serve` (MIREL_CLI names the binary).
export default defineConfig({
  test: {
    environment: 'node',
    include: ['e2e/**/*.test.ts'],
    testTimeout: 120_000,
    hookTimeout: 120_000,
    fileParallelism: false,
  },
});
