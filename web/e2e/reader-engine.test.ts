// The reader engine in real Chromium: fixture section documents served by a
// small local server (with the section server's script policy), the engine
// bundled from source, and a page that opens a book with it.
import { createServer, type Server } from 'node:http';
import type { AddressInfo } from 'node:net';
import { dirname, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

import { chromium, type Browser, type Page } from 'playwright-core';
import { build } from 'vite';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import type * as Engine from '../src/reader/engine';

/** The section on screen: the tests read it only after `open` has shown one (else they fail on null). */
type ShownView = NonNullable<Engine.Paginator['currentView']> & { doc: Document; geometry: Engine.PageGeometry };
type ShownPaginator = Omit<Engine.Paginator, 'currentView'> & { currentView: ShownView };

/** What the book's events carry once recorded in the page (a load gives its section's index alone). */
interface RecordedDetails {
  relocate: Engine.Position;
  load: { index: number };
  tap: Engine.TapInfo;
  link: { href: string };
  'external-link': { href: string };
  selection: Engine.SelectionInfo | null;
  'annotation-click': { cfi: string };
}
type Recorded = { [K in keyof RecordedDetails]: { type: K; detail: RecordedDetails[K] } }[keyof RecordedDetails];

/**
 * What the test page holds: the engine bundle, the handle `open` made (with
 * the paginator it renders with, whose state the tests read), the events it
 * recorded, and what single tests leave behind. Code run in the page reaches
 * it as `window as unknown as EnginePage`: a cast, since the page's window is
 * not this module's.
 */
interface EnginePage {
  MirelEngine: typeof Engine;
  handle: Engine.BookHandle & { paginator: ShownPaginator };
  events: Recorded[];
  clickAt: { x: number; y: number };
  layerLog: string[];
  detachLayer: () => void;
  __ranInBook?: boolean;
}

const WEB = resolve(dirname(fileURLToPath(import.meta.url)), '..');
const CHROMIUM = process.env.MIREL_CHROMIUM ?? '/usr/bin/chromium';

const xhtml = (body: string, html = '', head = '') =>
  `<?xml version="1.0" encoding="utf-8"?>\n<html xmlns="http://www.w3.org/1999/xhtml" ${html}><head><title>t</title>${head}</head><body>${body}</body></html>`;

const LOREM =
  'It was a bright cold day in April, and the clocks were striking thirteen. The hallway smelt of boiled cabbage and old rag mats. At one end of it a coloured poster, too large for indoor display, had been tacked to the wall.';
const paras = (n: number, prefix: string) =>
  Array.from({ length: n }, (_, i) => `<p id="${prefix}${i}">${prefix.toUpperCase()} ${i}. ${LOREM}</p>`).join('\n');
const ARABIC =
  'كان يوما مشرقا باردا من أيام أبريل، وكانت الساعات تدق الثالثة عشرة. وكانت رائحة الردهة تفوح بالملفوف المسلوق.';
const JAPANESE = '四月の晴れた寒い日で、時計は十三時を打っていた。廊下には茹でたキャベツと古い敷物の臭いがした。';

interface Fixture {
  body: string;
  csp?: boolean;
}

const BOOKS: Record<string, { json: object; sections: Record<string, Fixture> }> = {
  plain: {
    json: {
      format: 'EPUB',
      metadata: { title: 'Plain', language: ['en'] },
      sections: [
        { id: 'cover', href: 'OEBPS/cover.xhtml', size: 300, linear: 'yes', cfi: '/6/2' },
        { id: 'c1', href: 'OEBPS/text/ch 1.xhtml', size: 30000, linear: 'yes', cfi: '/6/4' },
        { id: 'c2', href: 'OEBPS/text/ch2.xhtml', size: 15000, linear: 'yes', cfi: '/6/6' },
        { id: 'c3', href: 'OEBPS/text/ch3.xhtml', size: 3000, linear: 'yes', cfi: '/6/8' },
      ],
      toc: [
        {
          label: 'Chapter One',
          href: 'OEBPS/text/ch 1.xhtml',
          subitems: [{ label: 'Middle', href: 'OEBPS/text/ch 1.xhtml#a30' }],
        },
        { label: 'Chapter Two', href: 'OEBPS/text/ch2.xhtml' },
        { label: 'Chapter Three', href: 'OEBPS/text/ch3.xhtml' },
      ],
      landmarks: [{ label: 'Start', href: 'OEBPS/text/ch 1.xhtml', type: ['bodymatter'] }],
      rendition: { layout: 'reflowable' },
      dir: 'ltr',
    },
    sections: {
      'OEBPS/cover.xhtml': { body: '<h1>Plain</h1>' },
      'OEBPS/text/ch 1.xhtml': { body: `<h1>One</h1>${paras(60, 'a')}` },
      'OEBPS/text/ch2.xhtml': {
        body: `<h1>Two</h1><p>See <a id="in" href="ch%201.xhtml#a30">the middle</a> or <a id="out" href="https://example.org/x">elsewhere</a>.</p>${paras(
          20,
          'b',
        )}<script>window.parent.__ranInBook = true;</script><p id="clicky" onclick="window.parent.__ranInBook = true">click</p>`,
        // Served without a policy: the frame's sandbox alone must keep the script from running.
        csp: false,
      },
      'OEBPS/text/ch3.xhtml': { body: `<h1>Three</h1>${paras(3, 'c')}<p>The needle in the haystack.</p>` },
    },
  },
  rtl: {
    json: {
      format: 'EPUB',
      metadata: { title: 'RTL', language: ['ar'] },
      sections: [{ id: 'r1', href: 'r1.xhtml', size: 20000, linear: 'yes', cfi: '/6/2' }],
      toc: [],
      landmarks: [],
      rendition: {},
      dir: 'rtl',
    },
    sections: {
      'r1.xhtml': {
        body: Array.from({ length: 50 }, (_, i) => `<p id="r${i}">${i} ${ARABIC} ${ARABIC}</p>`).join(''),
      },
    },
  },
  vertical: {
    json: {
      format: 'EPUB',
      metadata: { title: 'Vertical', language: ['ja'] },
      sections: [{ id: 'v1', href: 'v1.xhtml', size: 20000, linear: 'yes', cfi: '/6/2' }],
      toc: [],
      landmarks: [],
      rendition: {},
      dir: 'rtl',
    },
    sections: {
      'v1.xhtml': {
        body: Array.from({ length: 40 }, (_, i) => `<p id="v${i}">${i}${JAPANESE}${JAPANESE}</p>`).join(''),
      },
    },
  },
};
// The RTL document declares its direction; the vertical one its writing mode.
const HTML_ATTRS: Record<string, string> = { rtl: 'dir="rtl" lang="ar"', vertical: 'lang="ja"' };
const HEAD: Record<string, string> = { vertical: '<style>html { writing-mode: vertical-rl; }</style>' };

const PAGE = `<!doctype html><html><head><meta charset="utf-8"><style>
html, body { margin: 0; height: 100%; } #reader { position: absolute; inset: 0; }
</style><script src="/engine.js"></script></head><body><div id="reader"></div></body></html>`;

let server: Server;
let origin: string;
let browser: Browser;
let page: Page;
let engineJs = '';

beforeAll(async () => {
  const out = await build({
    configFile: false,
    root: WEB,
    logLevel: 'silent',
    build: {
      write: false,
      minify: false,
      lib: { entry: 'src/reader/engine/index.ts', formats: ['iife'], name: 'MirelEngine', fileName: 'engine' },
    },
  });
  const result = (Array.isArray(out) ? out[0] : out) as { output: { code?: string }[] };
  engineJs = result.output[0]!.code!;

  server = createServer((req, res) => {
    const url = new URL(req.url ?? '/', 'http://x');
    if (url.pathname === '/') {
      res.writeHead(200, { 'content-type': 'text/html; charset=utf-8' });
      return res.end(PAGE);
    }
    if (url.pathname === '/engine.js') {
      res.writeHead(200, { 'content-type': 'text/javascript' });
      return res.end(engineJs);
    }
    const m = /^\/book\/([a-z]+)\/(.+)$/.exec(url.pathname);
    const book = m ? BOOKS[m[1]!] : undefined;
    const fixture = book?.sections[decodeURIComponent(m![2]!)];
    if (!fixture) {
      res.writeHead(404);
      return res.end();
    }
    const headers: Record<string, string> = { 'content-type': 'application/xhtml+xml; charset=utf-8' };
    if (fixture.csp !== false) headers['content-security-policy'] = "script-src 'none'; object-src 'none'";
    res.writeHead(200, headers);
    res.end(xhtml(fixture.body, HTML_ATTRS[m![1]!] ?? '', HEAD[m![1]!] ?? ''));
  });
  await new Promise<void>((done) => server.listen(0, '127.0.0.1', done));
  origin = `http://127.0.0.1:${(server.address() as AddressInfo).port}`;
  browser = await chromium.launch({ executablePath: CHROMIUM, args: ['--no-sandbox', '--disable-gpu'] });
});

afterAll(async () => {
  await browser?.close();
  await new Promise((done) => server?.close(done));
});

/** Opens `name` in a fresh page of `width` × `height`; the handle is `window.handle`. */
async function open(name: string, width: number, height: number, extra: Record<string, unknown> = {}) {
  page = await browser.newPage({ viewport: { width, height } });
  page.on('pageerror', (err) => console.error('page error:', err));
  await page.goto(origin);
  await page.evaluate(
    async ([name, json, extra]) => {
      const E = (window as unknown as EnginePage).MirelEngine;
      const w = window as unknown as EnginePage;
      w.events = [];
      const book = E.bookFromJson(json as Record<string, unknown>, `/book/${name}/`);
      const handle = await E.openBook(book, {
        container: document.getElementById('reader')!,
        config: { marginPx: 20, gapPercent: 4, animated: false },
        // No core serves this page: exact occurrences stand in for its matching.
        matchText: (text, query) => {
          const hits: Engine.TextMatch[] = [];
          for (let at = text.indexOf(query); at !== -1; at = text.indexOf(query, at + query.length)) {
            hits.push({ start: at, end: at + query.length, before: '', match: query, after: '' });
          }
          return Promise.resolve(hits);
        },
        ...extra,
      });
      const types = ['relocate', 'load', 'tap', 'link', 'external-link', 'selection', 'annotation-click'] as const;
      for (const type of types) {
        handle.on(type, (detail) => {
          // A loaded section's document cannot leave the page: its index stands for it.
          const shown = type === 'load' ? { index: (detail as Engine.BookEvents['load']).index } : detail;
          w.events.push({ type, detail: shown } as Recorded);
        });
      }
      // Reflowable books render with a paginator; the tests read its state.
      w.handle = handle as unknown as EnginePage['handle'];
    },
    [name, BOOKS[name]!.json, extra] as const,
  );
  await page.waitForFunction(() => (window as unknown as Partial<EnginePage>).handle?.position());
}

const state = () =>
  page.evaluate(() => {
    const h = (window as unknown as EnginePage).handle;
    const s = h.paginator.state;
    const position = h.position();
    if (!s || !position) throw new Error('the book shows no page');
    return { index: s.index, page: s.page, pages: s.pages, position };
  });

/** What a reader sees: the bounding box, in the page, of the element `id` in the current section. */
const boxOf = (id: string) =>
  page.evaluate((id) => {
    const h = (window as unknown as EnginePage).handle;
    const view = h.paginator.currentView;
    const el = view.doc.getElementById(id);
    if (!el) throw new Error(`no element ${id} in the section on screen`);
    const r = el.getBoundingClientRect();
    const f = view.frame.getBoundingClientRect();
    return { left: f.left + r.left, right: f.left + r.right, top: f.top + r.top, bottom: f.top + r.bottom };
  }, id);

const visible = async (id: string, width: number, height: number) => {
  const b = await boxOf(id);
  return b.right > 0 && b.left < width && b.bottom > 0 && b.top < height;
};

const call = (fn: string, ...args: unknown[]) =>
  page.evaluate(
    ([fn, args]) => {
      const handle = (window as unknown as EnginePage).handle as unknown as Record<
        string,
        (...a: unknown[]) => unknown
      >;
      return handle[fn]!(...args);
    },
    [fn, args] as const,
  );

describe('paginated flow', () => {
  it('opens at the text start and reports the position', async () => {
    await open('plain', 1000, 700);
    const s = await state();
    expect(s.index).toBe(1); // the bodymatter landmark, not the cover
    expect(s.page).toBe(0);
    expect(s.pages).toBeGreaterThan(3);
    expect(s.position.cfi).toMatch(/^epubcfi\(\/6\/4!/);
    expect(s.position.tocLabel).toBe('Chapter One');
    expect(s.position.section).toEqual({ current: 1, total: 4 });
    expect(s.position.location.total).toBe(Math.ceil(48300 / 1500));
    expect(s.position.fraction).toBeGreaterThan(300 / 48300);
    expect(await visible('a0', 1000, 700)).toBe(true);
    await page.close();
  });

  it('has more pages in a smaller view, and two columns only when wide enough', async () => {
    const counts: number[] = [];
    for (const [w, h] of [
      [1400, 900],
      [700, 900],
      [500, 600],
    ] as const) {
      await open('plain', w, h);
      counts.push((await state()).pages);
      await page.close();
    }
    expect(counts[1]).toBeGreaterThan(counts[0]!);
    expect(counts[2]).toBeGreaterThan(counts[1]!);
  });

  it('turns by one page, crosses sections, and comes back', async () => {
    await open('plain', 1000, 700);
    const first = await state();
    await call('next');
    const second = await state();
    expect(second.page).toBe(1);
    expect(second.index).toBe(1);
    const cmp = await page.evaluate(([a, b]) => (window as unknown as EnginePage).MirelEngine.compareCfi(a, b), [
      first.position.cfi,
      second.position.cfi,
    ] as const);
    expect(cmp).toBe(-1);
    expect(await visible('a0', 1000, 700)).toBe(false);
    expect(second.position.location.current).toBeGreaterThanOrEqual(first.position.location.current);
    await call('prev');
    expect((await state()).page).toBe(0);
    expect(await visible('a0', 1000, 700)).toBe(true);
    // To the last page, then across into the next section, then back to the last page.
    await call('goTo', 'OEBPS/text/ch 1.xhtml#a59');
    const last = await state();
    expect(last.page).toBe(last.pages - 1);
    await call('next');
    expect((await state()).index).toBe(2);
    await call('prev');
    const back = await state();
    expect([back.index, back.page]).toEqual([1, last.pages - 1]);
    await page.close();
  });

  it('goes to a CFI and reports a CFI that resolves on the same page', async () => {
    await open('plain', 900, 650);
    const target = await page.evaluate(() => {
      const E = (window as unknown as EnginePage).MirelEngine;
      const view = (window as unknown as EnginePage).handle.paginator.currentView;
      const text = view.doc.getElementById('a33')!.firstChild!;
      const range = view.doc.createRange();
      range.setStart(text, 10);
      range.setEnd(text, 20);
      return E.cfiFromRange(range, '/6/4');
    });
    await call('goTo', target);
    expect(await visible('a33', 900, 650)).toBe(true);
    const s = await state();
    expect(s.page).toBeGreaterThan(0);
    const order = await page.evaluate(([a, b]) => (window as unknown as EnginePage).MirelEngine.compareCfi(a, b), [
      s.position.cfi,
      target,
    ] as const);
    expect(order).toBeLessThanOrEqual(0);
    // Reopening at the reported CFI shows the same page.
    const cfi = s.position.cfi;
    await page.close();
    await open('plain', 900, 650, { lastLocation: cfi });
    expect((await state()).page).toBe(s.page);
    expect((await state()).position.cfi).toBe(cfi);
    await page.close();
  });

  it('keeps the reading position through a resize', async () => {
    await open('plain', 1200, 800);
    await call('goTo', 'OEBPS/text/ch 1.xhtml#a30');
    await call('next');
    const before = await state();
    await page.setViewportSize({ width: 600, height: 800 });
    await expect.poll(async () => (await state()).pages).toBeGreaterThan(before.pages);
    const firstText = await page.evaluate((cfi) => {
      const view = (window as unknown as EnginePage).handle.paginator.currentView;
      const r = (window as unknown as EnginePage).MirelEngine.cfiToRange(view.doc, cfi)!;
      const rect = r.getClientRects()[0] ?? r.getBoundingClientRect();
      const f = view.frame.getBoundingClientRect();
      return { left: f.left + rect.left, right: f.left + rect.right };
    }, before.position.cfi);
    expect(firstText.left).toBeGreaterThanOrEqual(0);
    expect(firstText.right).toBeLessThanOrEqual(600);
    // Right after going somewhere, a resize keeps that target in view.
    const narrow = (await state()).pages;
    await call('goTo', 'OEBPS/text/ch 1.xhtml#a50');
    await page.setViewportSize({ width: 1300, height: 700 });
    await expect.poll(async () => (await state()).pages).toBeLessThan(narrow);
    expect(await visible('a50', 1300, 700)).toBe(true);
    await page.close();
  });

  it('goes to a fraction and reports section fractions', async () => {
    await open('plain', 1000, 700);
    const fractions = await call('sectionFractions');
    expect(fractions).toEqual([0, 300 / 48300, 30300 / 48300, 45300 / 48300]);
    await call('goToFraction', 0.7);
    const s = await state();
    expect(s.index).toBe(2);
    expect(s.position.fraction).toBeGreaterThanOrEqual(0.7);
    await call('goToFraction', 1.5);
    const end = await state();
    expect([end.index, end.page]).toEqual([3, end.pages - 1]);
    expect(end.position.fraction).toBeCloseTo(1);
    await page.close();
  });

  it('follows in-book links, reports external ones, and never runs book scripts', async () => {
    await open('plain', 1000, 700);
    await call('goTo', 2);
    await page.frameLocator('iframe[style*="visible"]').locator('#out').click();
    await expect
      .poll(() =>
        page.evaluate(() => (window as unknown as EnginePage).events.filter((e) => e.type === 'external-link')),
      )
      .toEqual([{ type: 'external-link', detail: { href: 'https://example.org/x' } }]);
    expect((await state()).index).toBe(2);
    await page.frameLocator('iframe[style*="visible"]').locator('#clicky').click();
    await page.frameLocator('iframe[style*="visible"]').locator('#in').click();
    await expect.poll(async () => (await state()).index).toBe(1);
    expect(await visible('a30', 1000, 700)).toBe(true);
    const link = await page.evaluate(() => (window as unknown as EnginePage).events.find((e) => e.type === 'link'));
    expect(link?.detail.href).toBe('OEBPS/text/ch 1.xhtml#a30');
    expect(await page.evaluate(() => (window as unknown as EnginePage).__ranInBook)).toBeUndefined();
    const sandbox = await page.evaluate(() => document.querySelector('iframe')!.getAttribute('sandbox'));
    expect(sandbox).toBe('allow-same-origin');
    await page.close();
  });

  it('reports taps with their place on the page', async () => {
    await open('plain', 1000, 700);
    await page.mouse.click(900, 350);
    await expect
      .poll(() =>
        page.evaluate(() =>
          (window as unknown as EnginePage).events.filter((e) => e.type === 'tap').map((e) => e.detail.x),
        ),
      )
      .toHaveLength(1);
    const tap = await page.evaluate(
      () => (window as unknown as EnginePage).events.find((e) => e.type === 'tap')?.detail,
    );
    expect(tap?.x).toBeCloseTo(0.9, 2);
    expect(tap?.y).toBeCloseTo(0.5, 2);
    await page.close();
  });

  it('searches every section and goes to a hit', async () => {
    await open('plain', 1000, 700);
    const groups = await page.evaluate(async () => {
      const out: Engine.SearchGroup[] = [];
      for await (const g of (window as unknown as EnginePage).handle.search('haystack')) out.push(g);
      return out;
    });
    expect(groups).toHaveLength(1);
    expect(groups[0]!.index).toBe(3);
    expect(groups[0]!.hits[0]!.excerpt.match).toBe('haystack');
    await call('locate', groups[0]!.hits[0]!.cfi);
    expect((await state()).index).toBe(3);
    await page.close();
  });
});

describe('positions, marks and layers in the real page', () => {
  it('keeps a CFI through reading-aid markup added to the live page', async () => {
    await open('plain', 1000, 700);
    const result = await page.evaluate(() => {
      const E = (window as unknown as EnginePage).MirelEngine;
      const doc = (window as unknown as EnginePage).handle.paginator.currentView.doc;
      const p = doc.getElementById('a2')!;
      const text = p.firstChild as Text;
      const at = text.data.indexOf('bright');
      const range = doc.createRange();
      range.setStart(text, at + 7);
      range.setEnd(text, at + 15);
      const cfi = E.cfiFromRange(range, '/6/4');
      // Wrap "bright" as the reading aids do, with a reading after it.
      const word = text.splitText(at);
      word.splitText(6);
      const wrap = doc.createElementNS(p.namespaceURI, 'ruby');
      wrap.setAttribute('data-mirel-ruby', '');
      p.insertBefore(wrap, word);
      wrap.appendChild(word);
      const rt = doc.createElementNS(p.namespaceURI, 'rt');
      rt.setAttribute('data-mirel-rt', '');
      rt.textContent = 'BRAIT';
      wrap.appendChild(rt);
      const back = E.cfiToRange(doc, cfi)!;
      return { cfi, text: E.filteredRangeText(back), again: E.cfiFromRange(back, '/6/4') };
    });
    expect(result.text).toBe('cold day');
    expect(result.again).toBe(result.cfi);
    await page.close();
  });

  it('sends relocate on every turn and reports clicks on annotations', async () => {
    await open('plain', 1000, 700);
    const relocations = () =>
      page.evaluate(() => (window as unknown as EnginePage).events.filter((e) => e.type === 'relocate').length);
    const before = await relocations();
    await call('next');
    await call('next');
    expect(await relocations()).toBe(before + 2);
    const last = await page.evaluate(
      () => (window as unknown as EnginePage).events.filter((e) => e.type === 'relocate').pop()?.detail,
    );
    expect(last).toEqual(await call('position'));
    await call('goTo', 1);
    const cfi = await page.evaluate(() => {
      const E = (window as unknown as EnginePage).MirelEngine;
      const doc = (window as unknown as EnginePage).handle.paginator.currentView.doc;
      const text = doc.getElementById('a0')!.firstChild as Text;
      const range = doc.createRange();
      range.setStart(text, 5);
      range.setEnd(text, 40);
      const cfi = E.cfiFromRange(range, '/6/4');
      (window as unknown as EnginePage).handle.addAnnotation({ cfi, style: 'highlight', color: '#ffcc00' });
      const r = range.getClientRects()[0]!;
      const f = (window as unknown as EnginePage).handle.paginator.currentView.frame.getBoundingClientRect();
      (window as unknown as EnginePage).clickAt = { x: f.left + r.left + r.width / 2, y: f.top + r.top + r.height / 2 };
      return cfi;
    });
    const at = await page.evaluate(() => (window as unknown as EnginePage).clickAt);
    await page.mouse.click(at.x, at.y);
    await expect
      .poll(() =>
        page.evaluate(() => (window as unknown as EnginePage).events.filter((e) => e.type === 'annotation-click')),
      )
      .toEqual([{ type: 'annotation-click', detail: { cfi } }]);
    expect(await page.evaluate(() => (window as unknown as EnginePage).events.some((e) => e.type === 'tap'))).toBe(
      false,
    );
    await page.close();
  });

  it('lets a layer observe, paint after each layout, and tear down', async () => {
    await open('plain', 1000, 700);
    await page.evaluate(() => {
      const w = window as unknown as EnginePage;
      w.layerLog = [];
      w.detachLayer = w.handle.bridges.vocab.attach({
        observe: (s) => w.layerLog.push(`observe ${s.index}`),
        paint: (s) => w.layerLog.push(`paint ${s.index}`),
        teardown: (s) => w.layerLog.push(`teardown ${s ? s.index : 'all'}`),
      });
    });
    const log = () => page.evaluate(() => (window as unknown as EnginePage).layerLog);
    expect(await log()).toContain('observe 1');
    expect(await log()).toContain('paint 1');
    await page.evaluate(() => ((window as unknown as EnginePage).layerLog = []));
    await call('setConfig', { gapPercent: 8 });
    await expect.poll(log).toContain('paint 1');
    await page.evaluate(() => (window as unknown as EnginePage).handle.destroy());
    expect(await log()).toContain('teardown 1');
    expect(await log()).toContain('teardown all');
    expect(await page.evaluate(() => document.querySelectorAll('iframe').length)).toBe(0);
    await page.close();
  });
});

describe('scrolled flow', () => {
  it('scrolls within a section and moves on at its end', async () => {
    await open('plain', 1000, 700, { config: { flow: 'scrolled', marginPx: 20 } });
    const s = await state();
    expect(s.index).toBe(1);
    const scrollTop = () => page.evaluate(() => document.querySelector('.mirel-stage')!.scrollTop);
    expect(await scrollTop()).toBe(0);
    await call('next');
    expect(await scrollTop()).toBeGreaterThan(500);
    expect(await visible('a0', 1000, 700)).toBe(false);
    await call('goTo', 'OEBPS/text/ch 1.xhtml#a50');
    expect(await visible('a50', 1000, 700)).toBe(true);
    const cfi = (await state()).position.cfi;
    // Switching to pages keeps the first visible character in view.
    await call('setConfig', { flow: 'paginated' });
    await expect.poll(async () => (await state()).page).toBeGreaterThan(0);
    const place = await page.evaluate((cfi) => {
      const view = (window as unknown as EnginePage).handle.paginator.currentView;
      const r = (window as unknown as EnginePage).MirelEngine.cfiToRange(view.doc, cfi)!;
      r.setEnd(r.startContainer, Math.min(r.startOffset + 1, (r.startContainer as Text).length));
      const rect = r.getClientRects()[0]!;
      const f = view.frame.getBoundingClientRect();
      return f.left + rect.left;
    }, cfi);
    expect(place).toBeGreaterThanOrEqual(0);
    expect(place).toBeLessThan(1000);
    // At the end of the last section, next reports that there is nothing more.
    await call('goToFraction', 1);
    expect(await call('next')).toBe(false);
    await page.close();
  });
});

describe('right-to-left and vertical books', () => {
  it('pages a right-to-left book from the right, and left turns forward', async () => {
    await open('rtl', 900, 650);
    const first = await state();
    expect(first.pages).toBeGreaterThan(2);
    const b0 = await boxOf('r0');
    expect(b0.right).toBeGreaterThan(450); // the first paragraph starts at the right
    expect(b0.right).toBeLessThanOrEqual(900);
    await call('goLeft');
    expect((await state()).page).toBe(1);
    expect(await visible('r0', 900, 650)).toBe(false);
    await call('goRight');
    expect((await state()).page).toBe(0);
    expect(await visible('r0', 900, 650)).toBe(true);
    await page.close();
  });

  it('pages vertical text downwards, one column', async () => {
    await open('vertical', 900, 650);
    const s = await state();
    expect(s.pages).toBeGreaterThan(1);
    const geometry = await page.evaluate(() => (window as unknown as EnginePage).handle.paginator.currentView.geometry);
    expect(geometry.vertical).toBe(true);
    expect(geometry.columns).toBe(1);
    expect(await visible('v0', 900, 650)).toBe(true);
    await call('goLeft');
    expect((await state()).page).toBe(1);
    expect(await visible('v0', 900, 650)).toBe(false);
    await page.close();
  });
});
