// The reader in Chromium over the loopback mode: time from the route to the
// first rendered page for a ~5 MB EPUB (made here: invented prose and noise
// images) and a 300-page PDF (written here by hand), the page-turn time
// (median of 200 turns, key press to the page moved on screen), and the JS
// heap after paging through 1,000 pages against after 10 (sections and pages
// are released as the reader moves on, so it should stay flat).
//
// usage: node bench.mjs MIREL_CLI [RUNS]
import { createRequire } from 'node:module';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { crc32, deflateSync } from 'node:zlib';

import { startLoopback } from '../loopback.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const require = createRequire(join(here, '../../web/package.json'));
const { chromium } = require('playwright-core');

const cli = process.argv[2];
const runs = Number(process.argv[3] ?? 5);
const TURNS = 200;
const LONG_WALK = 1000;
const FIRST_PAGE_TARGET = 500;
const TURN_TARGET = 16;

// --- A deterministic source of invented text and noise ------------------------

let seed = 20261216;
const random = () => {
  seed = (seed * 1103515245 + 12345) >>> 0;
  return seed / 0x100000000;
};
const SYLLABLES = ['ka', 'lo', 'mer', 'tin', 'sa', 'ven', 'dor', 'il', 'ra', 'qu', 'eth', 'on', 'bra', 'mi', 'sel', 'an'];
const word = () => Array.from({ length: 1 + Math.floor(random() * 3) }, () => SYLLABLES[Math.floor(random() * SYLLABLES.length)]).join('');
const sentence = () => {
  const words = Array.from({ length: 6 + Math.floor(random() * 12) }, word);
  words[0] = words[0][0].toUpperCase() + words[0].slice(1);
  return `${words.join(' ')}.`;
};
const paragraph = () => Array.from({ length: 3 + Math.floor(random() * 5) }, sentence).join(' ');

// --- ZIP (stored entries) and PNG writers -------------------------------------

function zip(entries) {
  const locals = [];
  const centrals = [];
  let offset = 0;
  for (const { name, data } of entries) {
    const nameBytes = Buffer.from(name);
    const crc = crc32(data);
    const local = Buffer.alloc(30);
    local.writeUInt32LE(0x04034b50, 0);
    local.writeUInt16LE(20, 4);
    local.writeUInt16LE(0, 8); // stored
    local.writeUInt16LE(0x21, 12); // 1980-01-01
    local.writeUInt32LE(crc, 14);
    local.writeUInt32LE(data.length, 18);
    local.writeUInt32LE(data.length, 22);
    local.writeUInt16LE(nameBytes.length, 26);
    locals.push(local, nameBytes, data);
    const central = Buffer.alloc(46);
    central.writeUInt32LE(0x02014b50, 0);
    central.writeUInt16LE(20, 4);
    central.writeUInt16LE(20, 6);
    central.writeUInt16LE(0x21, 14);
    central.writeUInt32LE(crc, 16);
    central.writeUInt32LE(data.length, 20);
    central.writeUInt32LE(data.length, 24);
    central.writeUInt16LE(nameBytes.length, 28);
    central.writeUInt32LE(offset, 42);
    centrals.push(central, nameBytes);
    offset += 30 + nameBytes.length + data.length;
  }
  const dir = Buffer.concat(centrals);
  const end = Buffer.alloc(22);
  end.writeUInt32LE(0x06054b50, 0);
  end.writeUInt16LE(entries.length, 8);
  end.writeUInt16LE(entries.length, 10);
  end.writeUInt32LE(dir.length, 12);
  end.writeUInt32LE(offset, 16);
  return Buffer.concat([...locals, dir, end]);
}

function png(width, height) {
  const chunk = (type, data) => {
    const len = Buffer.alloc(4);
    len.writeUInt32BE(data.length);
    const body = Buffer.concat([Buffer.from(type), data]);
    const crc = Buffer.alloc(4);
    crc.writeUInt32BE(crc32(body));
    return Buffer.concat([len, body, crc]);
  };
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(width, 0);
  ihdr.writeUInt32BE(height, 4);
  ihdr[8] = 8;
  ihdr[9] = 2; // RGB
  const rows = Buffer.alloc((width * 3 + 1) * height);
  for (let i = 0; i < rows.length; i++) rows[i] = i % (width * 3 + 1) === 0 ? 0 : Math.floor(random() * 256);
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', ihdr),
    chunk('IDAT', deflateSync(rows, { level: 0 })),
    chunk('IEND', Buffer.alloc(0)),
  ]);
}

function makeEpub(targetBytes) {
  const entries = [
    { name: 'mimetype', data: Buffer.from('application/epub+zip') },
    {
      name: 'META-INF/container.xml',
      data: Buffer.from(
        '<?xml version="1.0"?><container version="1.0" xmlns="urn:oasis:names:tc:opendocument:xmlns:container">' +
          '<rootfiles><rootfile full-path="OEBPS/content.opf" media-type="application/oebps-package+xml"/></rootfiles></container>',
      ),
    },
  ];
  const chapters = [];
  let size = 0;
  for (let c = 1; size < targetBytes; c++) {
    const text = Array.from({ length: 40 }, () => `<p>${paragraph()}</p>`).join('\n');
    const image = png(180, 180);
    const xhtml = Buffer.from(
      `<?xml version="1.0" encoding="utf-8"?>\n<html xmlns="http://www.w3.org/1999/xhtml" lang="en"><head><title>Chapter ${c}</title></head>` +
        `<body><h1>Chapter ${c}</h1><p><img src="img${c}.png" alt=""/></p>${text}</body></html>`,
    );
    chapters.push(c);
    entries.push({ name: `OEBPS/ch${c}.xhtml`, data: xhtml }, { name: `OEBPS/img${c}.png`, data: image });
    size += xhtml.length + image.length;
  }
  const manifest = chapters
    .map((c) => `<item id="ch${c}" href="ch${c}.xhtml" media-type="application/xhtml+xml"/><item id="img${c}" href="img${c}.png" media-type="image/png"/>`)
    .join('');
  const spine = chapters.map((c) => `<itemref idref="ch${c}"/>`).join('');
  const nav = chapters.map((c) => `<li><a href="ch${c}.xhtml">Chapter ${c}</a></li>`).join('');
  entries.push(
    {
      name: 'OEBPS/content.opf',
      data: Buffer.from(
        '<?xml version="1.0" encoding="utf-8"?><package xmlns="http://www.idpf.org/2007/opf" version="3.0" unique-identifier="id">' +
          '<metadata xmlns:dc="http://purl.org/dc/elements/1.1/"><dc:identifier id="id">urn:bench:reader</dc:identifier>' +
          '<dc:title>The Long Road of Kalomer</dc:title><dc:language>en</dc:language></metadata>' +
          `<manifest><item id="nav" href="nav.xhtml" media-type="application/xhtml+xml" properties="nav"/>${manifest}</manifest>` +
          `<spine>${spine}</spine></package>`,
      ),
    },
    {
      name: 'OEBPS/nav.xhtml',
      data: Buffer.from(
        '<?xml version="1.0" encoding="utf-8"?><html xmlns="http://www.w3.org/1999/xhtml" xmlns:epub="http://www.idpf.org/2007/ops">' +
          `<head><title>Contents</title></head><body><nav epub:type="toc"><ol>${nav}</ol></nav></body></html>`,
      ),
    },
  );
  return zip(entries);
}

function makePdf(pages) {
  const objects = [];
  const add = (body) => objects.push(body) && objects.length;
  const catalog = add(null);
  const root = add(null);
  const font = add('<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>');
  const kids = [];
  for (let p = 1; p <= pages; p++) {
    const lines = [`Page ${p}`, ...Array.from({ length: 30 }, () => sentence().slice(0, 80))];
    const draw = lines.map((line, i) => `BT /F1 ${i === 0 ? 20 : 11} Tf 60 ${740 - i * 22} Td (${line}) Tj ET`).join('\n');
    const content = add(`<< /Length ${Buffer.byteLength(draw)} >>\nstream\n${draw}\nendstream`);
    kids.push(add(`<< /Type /Page /Parent ${root} 0 R /MediaBox [0 0 612 792] /Contents ${content} 0 R /Resources << /Font << /F1 ${font} 0 R >> >> >>`));
  }
  objects[catalog - 1] = `<< /Type /Catalog /Pages ${root} 0 R >>`;
  objects[root - 1] = `<< /Type /Pages /Kids [${kids.map((k) => `${k} 0 R`).join(' ')}] /Count ${kids.length} >>`;
  let out = '%PDF-1.4\n';
  const offsets = [];
  objects.forEach((body, i) => {
    offsets.push(Buffer.byteLength(out));
    out += `${i + 1} 0 obj\n${body}\nendobj\n`;
  });
  const xref = Buffer.byteLength(out);
  out += `xref\n0 ${objects.length + 1}\n0000000000 65535 f \n`;
  for (const o of offsets) out += `${String(o).padStart(10, '0')} 00000 n \n`;
  out += `trailer\n<< /Size ${objects.length + 1} /Root ${catalog} 0 R >>\nstartxref\n${xref}\n%%EOF\n`;
  return Buffer.from(out, 'latin1');
}

// --- The run ------------------------------------------------------------------

const loopback = await startLoopback(cli, 'reader');
const url = loopback.url;

const browser = await chromium.launch({
  executablePath: process.env.MIREL_CHROMIUM ?? '/usr/bin/chromium',
  args: ['--js-flags=--expose-gc', '--enable-precise-memory-info', '--disable-gpu'],
});
const page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
await page.goto(url);
await page.evaluate(() =>
  fetch('/__mirel/ipc', {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ command: 'prefs.set', args: { key: 'mirel:welcome-seen', value: '1' } }),
  }),
);
await page.reload();

async function importBook(name, type, bytes) {
  const reply = await page.evaluate(
    async ([name, type, b64]) => {
      const body = Uint8Array.from(atob(b64), (c) => c.charCodeAt(0));
      const res = await fetch('/__mirel/ipc', {
        method: 'POST',
        headers: {
          'Content-Type': 'application/octet-stream',
          'X-Mirel-Command': 'import.importFile',
          'X-Mirel-Args': encodeURIComponent(JSON.stringify({ fileName: name, type })),
        },
        body,
      });
      return res.json();
    },
    [name, type, bytes.toString('base64')],
  );
  if (!reply.ok || !reply.value?.ok) throw new Error(`import of ${name} failed: ${JSON.stringify(reply)}`);
  return reply.value.hash;
}

const epub = makeEpub(5 * 1024 * 1024);
const pdf = makePdf(300);
const books = {
  epub: { hash: await importBook('long road.epub', 'application/epub+zip', epub), bytes: epub.length },
  pdf: { hash: await importBook('three hundred.pdf', 'application/pdf', pdf), bytes: pdf.length },
};

/** What counts as a rendered first page: a section frame on screen, or a PDF page with its image. */
const RENDERED = {
  epub: `[...document.querySelectorAll('iframe.mirel-section')].some((f) => f.style.visibility === 'visible')`,
  pdf: `[...document.querySelectorAll('.mirel-fixed-page img')].some((i) => i.src.startsWith('blob:') && i.complete && i.naturalWidth > 0)`,
};

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

/** In-app navigation, as a click on a book does it: the router follows the history. */
const navigate = (path) =>
  page.evaluate((path) => {
    history.pushState({}, '', path);
    dispatchEvent(new PopStateEvent('popstate', { state: {} }));
  }, path);

async function firstPage(kind) {
  const times = [];
  for (let i = 0; i < runs + 1; i++) {
    await navigate('/library');
    await page.waitForFunction(() => !document.querySelector('.mirel-fixed, .mirel-paginator'));
    // Each run starts at the first page.
    const ms = await page.evaluate(
      async ({ path, rendered }) => {
        const done = new Function(`return ${rendered}`);
        const t0 = performance.now();
        history.pushState({}, '', path);
        dispatchEvent(new PopStateEvent('popstate', { state: {} }));
        await new Promise((resolve) => {
          const check = () => (done() ? resolve() : requestAnimationFrame(check));
          check();
        });
        return performance.now() - t0;
      },
      { path: `/reader?book=${books[kind].hash}&frac=0`, rendered: RENDERED[kind] },
    );
    if (i > 0) times.push(ms); // the first run loads the reader's code
  }
  return median(times);
}

/** Turns `count` pages with the arrow key; each turn is timed from the key to the page moved on screen. */
function turnPages(count, pauseMs = 0) {
  return page.evaluate(async ([count, pauseMs]) => {
    const host = document.querySelector('.reader-view');
    const times = [];
    let forward = true;
    for (let i = 0; i < count; i++) {
      const changed = new Promise((resolve) => {
        const observer = new MutationObserver(() => {
          observer.disconnect();
          resolve(performance.now());
        });
        observer.observe(host, { attributes: true, attributeFilter: ['style'], subtree: true, childList: true });
        setTimeout(() => {
          observer.disconnect();
          resolve(null);
        }, 5000);
      });
      const t0 = performance.now();
      window.dispatchEvent(new KeyboardEvent('keydown', { key: forward ? 'ArrowRight' : 'ArrowLeft', bubbles: true, cancelable: true }));
      const at = await changed;
      if (at === null) {
        // The end of the book: walk back the other way.
        forward = !forward;
        continue;
      }
      times.push(at - t0);
      // Let the turn settle (relocation, preloading of the neighbours) before the next key, as a reader would.
      await new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, pauseMs)));
    }
    return times;
  }, [count, pauseMs]);
}

const heap = () =>
  page.evaluate(async () => {
    for (let i = 0; i < 3; i++) {
      window.gc?.();
      await new Promise((resolve) => setTimeout(resolve, 50));
    }
    return performance.memory.usedJSHeapSize;
  });

const frames = () => page.evaluate(() => document.querySelectorAll('iframe, .mirel-fixed-page').length);

const results = [];
for (const kind of ['epub', 'pdf']) {
  const first = await firstPage(kind);
  // A reader spends far longer than this on a page; the pause lets the neighbours load as they would.
  const turns = await turnPages(TURNS, 150);
  // A fresh page for the memory walk, so that nothing of the runs before counts.
  await page.goto(new URL(`/reader?book=${books[kind].hash}&frac=0`, url).href);
  await page.waitForFunction(RENDERED[kind]);
  await turnPages(10);
  const heap10 = await heap();
  await turnPages(LONG_WALK - 10);
  const heap1000 = await heap();
  results.push({ kind, bytes: books[kind].bytes, first, turn: median(turns), heap10, heap1000, loaded: await frames() });
}

const mb = (b) => (b / 1024 / 1024).toFixed(1);
for (const r of results) {
  console.log(
    `${r.kind} (${mb(r.bytes)} MB): first page ${r.first.toFixed(0)} ms (target < ${FIRST_PAGE_TARGET}, ratio ${(r.first / FIRST_PAGE_TARGET).toFixed(2)}), ` +
      `page turn ${r.turn.toFixed(1)} ms median of ${TURNS} (target < ${TURN_TARGET}, ratio ${(r.turn / TURN_TARGET).toFixed(2)}), ` +
      `JS heap ${mb(r.heap10)} MB after 10 pages, ${mb(r.heap1000)} MB after ${LONG_WALK} (ratio ${(r.heap1000 / r.heap10).toFixed(2)}, target ~1), ` +
      `${r.loaded} pages or sections held at the end`,
  );
}
await browser.close();
loopback.stop();
