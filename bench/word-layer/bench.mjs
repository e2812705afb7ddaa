// Time from a loaded section to its words painted, for a 100 KB chapter in
// English, Japanese and Chinese, in Chromium over the loopback bridge: the
// runs go to the core in one batch (vocab.analyzeRuns: tokens, keys, states)
// and come back as highlight ranges. Beside it, the same job done entirely in
// page JavaScript with Intl.Segmenter (what a browser-only reader does), and
// the repaint after a state change (ranges rebuilt from stored offsets).
// Each is timed twice: from a section already laid out, and from its document
// being in place, as the reader sends the runs before laying the section out.
//
// usage: node bench.mjs MIREL_CLI [RUNS]
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

import { startLoopback } from '../loopback.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const require = createRequire(join(here, '../../web/package.json'));
const { chromium } = require('playwright-core');

const cli = process.argv[2];
const runs = Number(process.argv[3] ?? 5);
const CHAPTER_BYTES = 100 * 1024;

function chapter(lang) {
  const seed = readFileSync(join(here, `../lang/seed_${lang}.txt`), 'utf8');
  const paragraphs = seed.split(/\n+/).filter((p) => p.trim());
  const out = [];
  let bytes = 0;
  for (let i = 0; bytes < CHAPTER_BYTES; i++) {
    const p = paragraphs[i % paragraphs.length];
    out.push(p);
    bytes += Buffer.byteLength(p);
  }
  return out;
}

const loopback = await startLoopback(cli, 'words');
const url = loopback.url;

const browser = await chromium.launch({ executablePath: process.env.MIREL_CHROMIUM ?? '/usr/bin/chromium' });
const page = await browser.newPage();
await page.goto(url);

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const results = [];
for (const lang of ['en', 'ja', 'zh']) {
  const paragraphs = chapter(lang);
  const times = await page.evaluate(
    async ({ paragraphs, lang, runs }) => {
      const host = document.createElement('div');
      host.style.cssText = 'position:absolute;left:-10000px;width:600px';
      document.body.appendChild(host);
      // A section counts as loaded once it is laid out (the reader paginates it
      // before any layer sees it); without waiting for that frame the core's
      // round trip would also pay for laying out the chapter.
      const laidOut = () => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
      const load = () => {
        host.replaceChildren(...paragraphs.map((t) => Object.assign(document.createElement('p'), { textContent: t })));
        const runsOut = [];
        const walker = document.createTreeWalker(host, NodeFilter.SHOW_TEXT);
        for (let n = walker.nextNode(); n; n = walker.nextNode()) if (/\p{L}/u.test(n.data)) runsOut.push(n);
        return runsOut;
      };
      // Painting as the reader's word layer does it (web/src/vocab/section-runs.ts):
      // static ranges kept per token, so a state change moves only what changed.
      let painted = null;
      const paint = (nodes, entries) => {
        if (!painted || painted.nodes !== nodes) {
          painted = { nodes, items: new Map(), hl: { new: new Highlight(), learning: new Highlight() } };
          CSS.highlights.set('bench-new', painted.hl.new);
          CSS.highlights.set('bench-learning', painted.hl.learning);
        }
        const { items, hl } = painted;
        const wanted = new Set();
        for (const [run, start, end, state] of entries) {
          const key = run * 0x100000000 + start;
          wanted.add(key);
          const held = items.get(key);
          if (held && held.state === state) continue;
          if (held) {
            hl[held.state].delete(held.range);
            held.state = state;
            hl[state].add(held.range);
            continue;
          }
          const node = nodes[run];
          const range = new StaticRange({ startContainer: node, startOffset: start, endContainer: node, endOffset: end });
          items.set(key, { range, state });
          hl[state].add(range);
        }
        if (wanted.size !== items.size) {
          for (const [key, held] of items) {
            if (wanted.has(key)) continue;
            hl[held.state].delete(held.range);
            items.delete(key);
          }
        }
      };
      // The core's binary analysis (web/src/vocab/api.ts decodeAnalyzedRuns).
      const decode = (buffer) => {
        const view = new DataView(buffer);
        const width = view.getUint32(4, true);
        const runCount = view.getUint32(8, true);
        const counts = [];
        let total = 0;
        for (let i = 0; i < runCount; i++) {
          counts.push(view.getUint32(12 + 4 * i, true));
          total += counts[i];
        }
        let at = 12 + 4 * runCount;
        const values = width === 2 ? new Uint16Array(buffer, at, total) : new Int32Array(buffer, at, total);
        const runs = [];
        let from = 0;
        for (const c of counts) {
          runs.push(values.subarray(from, from + c));
          from += c;
        }
        at += width * total;
        at += (4 - (at % 4)) % 4;
        const table = JSON.parse(new TextDecoder().decode(new Uint8Array(buffer, at)));
        return { words: table.words, runs };
      };
      // Lays the host out now, as the reader's paginator does right after the
      // layers have seen a new section document.
      const layOut = () => host.getBoundingClientRect().height + host.offsetHeight;
      // fromLoad: the clock starts when the section document is in place but
      // not yet laid out, which is when the reader's vocab bridge sends the
      // runs; layout then runs while the core analyses. Otherwise the clock
      // starts on a laid-out section.
      const core = async (fromLoad) => {
        const nodes = load();
        if (!fromLoad) await laidOut();
        const t0 = performance.now();
        const answer = fetch('/__mirel/ipc', {
          method: 'POST',
          headers: { 'Content-Type': 'application/json' },
          body: JSON.stringify({ command: 'vocab.analyzeRuns', args: { lang, runs: nodes.map((n) => n.data), format: 'bytes' } }),
        });
        if (fromLoad) layOut();
        const res = await answer;
        const value = decode(await res.arrayBuffer());
        const entriesOf = () => {
          const entries = [];
          value.runs.forEach((triples, run) => {
            for (let i = 0; i + 2 < triples.length; i += 3) {
              const state = value.words[triples[i + 2]].state;
              if (state === 'new' || state === 'learning') entries.push([run, triples[i], triples[i + 1], state]);
            }
          });
          return entries;
        };
        paint(nodes, entriesOf());
        const paintedAt = performance.now() - t0;
        // A state change: the first ten words met become learning, one word in
        // seven becomes known; ranges move from the stored offsets, no analysis.
        const t1 = performance.now();
        value.words.forEach((w, i) => {
          if (i < 10) w.state = 'learning';
          else if (i % 7 === 0) w.state = 'known';
        });
        paint(nodes, entriesOf());
        return [paintedAt, performance.now() - t1];
      };
      const js = async (fromLoad) => {
        const nodes = load();
        if (!fromLoad) await laidOut();
        const t0 = performance.now();
        const segmenter = new Intl.Segmenter(lang, { granularity: 'word' });
        const entries = [];
        const keys = new Map();
        nodes.forEach((node, run) => {
          for (const s of segmenter.segment(node.data)) {
            if (!s.isWordLike || !/\p{L}/u.test(s.segment)) continue;
            const key = lang + '\u0000' + s.segment.normalize('NFKC').toLocaleLowerCase(lang);
            if (!keys.has(key)) keys.set(key, 'new');
            entries.push([run, s.index, s.index + s.segment.length, keys.get(key)]);
          }
        });
        if (fromLoad) layOut();
        paint(nodes, entries);
        return [performance.now() - t0, 0];
      };
      const out = { core: [], repaint: [], js: [], coreFromLoad: [], jsFromLoad: [] };
      for (let i = 0; i < runs + 1; i++) {
        const [painted, repaint] = await core(false);
        const [jsTime] = await js(false);
        const [paintedFromLoad] = await core(true);
        const [jsFromLoad] = await js(true);
        if (i === 0) continue; // warm-up: segmenters, JIT, the database's first open
        out.core.push(painted);
        out.repaint.push(repaint);
        out.js.push(jsTime);
        out.coreFromLoad.push(paintedFromLoad);
        out.jsFromLoad.push(jsFromLoad);
      }
      host.remove();
      return out;
    },
    { paragraphs, lang, runs },
  );
  results.push({
    lang,
    core: median(times.core),
    repaint: median(times.repaint),
    js: median(times.js),
    coreFromLoad: median(times.coreFromLoad),
    jsFromLoad: median(times.jsFromLoad),
  });
}

for (const r of results) {
  console.log(
    `${r.lang}: core ${r.core.toFixed(1)} ms (target < 50), in-page Intl.Segmenter ${r.js.toFixed(1)} ms, ` +
      `ratio core/JS ${(r.core / r.js).toFixed(2)}x (target <= 1), repaint ${r.repaint.toFixed(1)} ms (target < 16)`,
  );
  console.log(
    `${r.lang} from document load (layout included): core ${r.coreFromLoad.toFixed(1)} ms, ` +
      `in-page ${r.jsFromLoad.toFixed(1)} ms, ratio ${(r.coreFromLoad / r.jsFromLoad).toFixed(2)}x`,
  );
}
await browser.close();
loopback.stop();
