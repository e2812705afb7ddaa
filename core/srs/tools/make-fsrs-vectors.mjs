// Writes testdata/fsrs/ts-fsrs-4.7.1.json: FSRS memory-state transitions computed by
// the reference library, so that the C++ formulas are checked against an implementation
// written by someone else.
//
//   cd core/srs/tools && npm ci && node make-fsrs-vectors.mjs
//
// Only the formulas are taken from the library (next_state with short-term steps off,
// forgetting_curve): its card state machine has learning steps that ours does not.
// The library clamps stability to [0.01, 36500] and rounds intermediate values to 8
// decimals; the grid stays away from the clamp and rows that hit it are left out.
import { writeFileSync } from 'node:fs';
import { dirname, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { fsrs, default_w, FSRSVersion } from 'ts-fsrs';

const EXPECTED_VERSION = 'v4.7.1 using FSRS-5.0';
if (FSRSVersion !== EXPECTED_VERSION) {
  throw new Error(`expected ts-fsrs ${EXPECTED_VERSION}, found ${FSRSVersion}`);
}

const here = dirname(fileURLToPath(import.meta.url));
const out = resolve(here, '../../../testdata/fsrs/ts-fsrs-4.7.1.json');

const f = fsrs({ w: [...default_w], request_retention: 0.9, enable_short_term: false });

const stabilities = [0.1, 0.45, 1.18385, 3.173, 12.5, 61.7, 365, 2400];
const difficulties = [1, 3.6, 5.2824, 8.25, 10];
const elapsedDays = [0, 1 / 288, 0.75, 3, 16.4, 120.5, 1000];
const ratings = [1, 2, 3, 4];

const rows = [];
// A card that FSRS has never scheduled takes the initial values.
for (const rating of ratings) {
  const next = f.next_state(undefined, 0, rating);
  rows.push({
    stability: 0,
    difficulty: 0,
    elapsedDays: 0,
    rating,
    newStability: next.stability,
    newDifficulty: next.difficulty,
  });
}
let skipped = 0;
for (const stability of stabilities) {
  for (const difficulty of difficulties) {
    for (const elapsed of elapsedDays) {
      for (const rating of ratings) {
        const next = f.next_state({ stability, difficulty }, elapsed, rating);
        if (next.stability <= 0.01 || next.stability >= 36500) {
          skipped += 1;
          continue;
        }
        rows.push({
          stability,
          difficulty,
          elapsedDays: elapsed,
          rating,
          newStability: next.stability,
          newDifficulty: next.difficulty,
          retrievability: f.forgetting_curve(elapsed, stability),
        });
      }
    }
  }
}

const file = {
  source: `ts-fsrs ${FSRSVersion}`,
  parameters: { w: [...default_w], requestRetention: 0.9 },
  note:
    'Produced by core/srs/tools/make-fsrs-vectors.mjs. The library rounds to 8 decimals, ' +
    'so compare with a relative tolerance.',
  rows,
};
// One row per line keeps the file readable and its diffs small.
const text = JSON.stringify({ ...file, rows: [] }, null, 2).replace(
  '"rows": []',
  `"rows": [\n${rows.map((row) => `    ${JSON.stringify(row)}`).join(',\n')}\n  ]`,
);
writeFileSync(out, text + '\n');
console.log(`${rows.length} rows written to ${out} (${skipped} clamped rows left out)`);
