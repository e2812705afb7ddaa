// The workload of workload.md with the formulas of ts-fsrs 4.7.1, installed in
// core/srs/tools. Prints "RESULT node <reviews/s> <stability sum> <days sum>".
//
// usage: node ts-fsrs.mjs [RUNS]
import { createRequire } from 'node:module';
import { fileURLToPath } from 'node:url';

const tools = fileURLToPath(new URL('../../core/srs/tools/', import.meta.url));
const { fsrs, FSRSVersion } = createRequire(tools)('ts-fsrs');
if (!FSRSVersion.startsWith('v4.7.1')) throw new Error(`expected ts-fsrs 4.7.1, found ${FSRSVersion}`);

const CARDS = 100_000;
const REVIEWS = 1_000_000;
const START = 1_700_000_000_000;
const DAY = 86_400_000;
const RETRY = 300_000;
const NEW = 0, LEARNING = 1, REVIEW = 2, RELEARNING = 3;

const f = fsrs({ enable_short_term: false, enable_fuzz: false });

function runOnce() {
  const cards = [];
  for (let i = 0; i < CARDS; i++) {
    cards.push({ state: NEW, stability: 0, difficulty: 0, due: START, lastReview: null, reps: 0, lapses: 0 });
  }
  let x = 20240601;
  const next = () => (x = (Math.imul(x, 1664525) + 1013904223) >>> 0);
  let days = 0;
  for (let i = 0; i < REVIEWS; i++) {
    const card = cards[i % CARDS];
    const pick = next() % 100;
    const rating = pick < 10 ? 1 : pick < 25 ? 2 : pick < 85 ? 3 : 4;
    const offsetDays = ((next() % 1000) / 1000) * 1.5 - 0.25;
    let now = card.due + Math.trunc(offsetDays * DAY);
    if (card.lastReview !== null) now = Math.max(now, card.lastReview);

    const elapsed = card.lastReview === null ? 0 : Math.max(0, (now - card.lastReview) / DAY);
    let state;
    if (card.state === NEW || card.stability <= 0) {
      card.difficulty = f.init_difficulty(rating);
      card.stability = f.init_stability(rating);
      state = rating === 1 ? LEARNING : REVIEW;
    } else {
      const r = f.forgetting_curve(elapsed, card.stability);
      const d = card.difficulty;
      const s = card.stability;
      card.difficulty = f.next_difficulty(d, rating);
      if (rating === 1) {
        card.stability = Math.min(f.next_forget_stability(d, s, r), s);
        card.lapses += 1;
        state = RELEARNING;
      } else {
        card.stability = f.next_recall_stability(d, s, r, rating);
        state = REVIEW;
      }
    }
    let scheduled = 0;
    if (state === REVIEW) {
      scheduled = f.next_interval(card.stability, elapsed);
      card.due = now + scheduled * DAY;
    } else {
      card.due = now + RETRY;
    }
    card.state = state;
    card.lastReview = now;
    card.reps += 1;
    days += scheduled;
  }
  let stability = 0;
  for (const card of cards) stability += Math.min(card.stability, 36500);
  return { stability, days };
}

const runs = Math.max(1, Number(process.argv[2] ?? 3) || 3);
let best = 0;
let totals;
for (let run = 0; run < runs; run++) {
  const start = process.hrtime.bigint();
  totals = runOnce();
  const seconds = Number(process.hrtime.bigint() - start) / 1e9;
  best = Math.max(best, REVIEWS / seconds);
}
console.log(`RESULT node ${best.toFixed(0)} ${totals.stability.toFixed(6)} ${totals.days}`);
