// Writes a deterministic corpus of about SIZE bytes (UTF-8) from a seed text:
// paragraphs of 3 to 8 sentences drawn from the seed with a fixed-seed PRNG.
// usage: node make_corpus.mjs SEED_FILE OUT_FILE [SIZE_BYTES]
import { readFileSync, writeFileSync } from 'node:fs';

const [seedFile, outFile, sizeArg] = process.argv.slice(2);
const size = Number(sizeArg ?? 10 * 1024 * 1024);

// mulberry32: small, fast and identical on every machine.
function prng(seed) {
  let a = seed >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

const seedText = readFileSync(seedFile, 'utf8');
const sentences = seedText
  .split('\n')
  .flatMap((p) => p.split(/(?<=[.!?。！？”」])\s*/u))
  .map((s) => s.trim())
  .filter((s) => s.length > 0);
const spaced = /[A-Za-z]/.test(seedText.slice(0, 200));
const random = prng(20261216);
const parts = [];
let bytes = 0;
while (bytes < size) {
  const n = 3 + Math.floor(random() * 6);
  const paragraph = [];
  for (let i = 0; i < n; i++) paragraph.push(sentences[Math.floor(random() * sentences.length)]);
  const line = paragraph.join(spaced ? ' ' : '') + '\n';
  parts.push(line);
  bytes += Buffer.byteLength(line);
}
writeFileSync(outFile, parts.join(''));
