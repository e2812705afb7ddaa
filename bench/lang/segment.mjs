// The peer: what a browser-only reader would do for analyzeText plus vocabKey,
// with Intl.Segmenter and the same candidate and key rules in JavaScript.
// usage: node segment.mjs LANG CORPUS [RUNS]; prints "RESULT <lang> node <MB/s> <tokens>".
import { readFileSync, statSync } from 'node:fs';

const [lang, file, runsArg] = process.argv.slice(2);
const runs = Number(runsArg ?? 3);
const megabytes = statSync(file).size / (1024 * 1024);
const paragraphs = readFileSync(file, 'utf8').split('\n');

const base = lang.split('-')[0];
const keepCase = base === 'zh' || base === 'ja' || base === 'ko';
const edges = /^[^\p{L}\p{M}\p{N}]+|[^\p{L}\p{M}\p{N}]+$/gu;
const hasLetter = /\p{L}/u;

function englishCandidates(w) {
  const primary = [];
  const secondary = [];
  const known = (c) => primary.includes(c) || secondary.includes(c);
  const p = (c) => { if (c.length >= 2 && !known(c)) primary.push(c); };
  const s = (c) => { if (c.length >= 3 && !known(c)) secondary.push(c); };
  const undouble = (x) => { if (x.length > 1 && x[x.length - 1] === x[x.length - 2]) p(x.slice(0, -1)); };
  const L = w.length;
  if (w.endsWith('ies') && L > 4) p(w.slice(0, -3) + 'y');
  if (w.endsWith('s') && !w.endsWith('ss') && L > 3) p(w.slice(0, -1));
  if (w.endsWith('es') && L > 3) s(w.slice(0, -2));
  if (w.endsWith('ing') && L > 5) { const st = w.slice(0, -3); p(st + 'e'); undouble(st); s(st); }
  if (w.endsWith('ed') && L > 3) { const st = w.slice(0, -2); p(st + 'e'); undouble(st); s(st); }
  if (w.endsWith('est') && L > 4) { p(w.slice(0, -2)); undouble(w.slice(0, -3)); s(w.slice(0, -3)); }
  if (w.endsWith('er') && L > 4) { p(w.slice(0, -1)); undouble(w.slice(0, -2)); s(w.slice(0, -2)); }
  return primary.concat(secondary);
}

function lemmaCandidates(surface) {
  const t = surface.trim();
  if (!t) return [];
  if (/\s/u.test(t)) return [t];
  const list = [t];
  if (base === 'zh' || base === 'ja') return list;
  const add = (c) => { if (c.length >= 2 && !list.includes(c)) list.push(c); };
  const lower = t.toLowerCase();
  if (lower !== t) add(lower);
  if (base === 'en') for (const c of englishCandidates(lower)) add(c);
  return list;
}

function vocabKey(surface) {
  const core = surface.trim().replace(edges, '');
  return keepCase ? core : core.toLowerCase();
}

const segmenter = new Intl.Segmenter(lang, { granularity: 'word' });

function once() {
  let tokens = 0;
  let keyed = 0;
  for (const text of paragraphs) {
    for (const seg of segmenter.segment(text)) {
      if (!seg.isWordLike) continue;
      const token = { start: seg.index, end: seg.index + seg.segment.length, surface: seg.segment,
                      candidates: lemmaCandidates(seg.segment) };
      tokens++;
      if (hasLetter.test(token.surface) && vocabKey(token.surface) !== '') keyed++;
    }
  }
  return [tokens, keyed];
}

let best = Infinity;
let counts;
for (let i = 0; i < runs; i++) {
  const t0 = performance.now();
  counts = once();
  best = Math.min(best, (performance.now() - t0) / 1000);
}
console.log(`RESULT ${lang} node ${(megabytes / best).toFixed(2)} ${counts[0]} ${counts[1]}`);
