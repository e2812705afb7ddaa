import { afterEach, describe, expect, it, vi } from 'vitest';

import { fakeDesktopChannel } from '../host/test-channel';
import type { AnalyzedRuns } from './api';
import {
  collectRuns,
  ensureVocabStyle,
  HIGHLIGHT_NAMES,
  paintRuns,
  resetSection,
  VOCAB_STYLE_ID,
} from './section-runs';
import { createWordStateController, type VocabLayer } from './word-state-controller';

class FakeHighlight extends Set<AbstractRange> {
  constructor(...ranges: AbstractRange[]) {
    super(ranges);
  }
}

/** The painted texts of a highlight, static or live ranges alike. */
function texts(highlight: FakeHighlight | undefined): string[] {
  return [...(highlight ?? [])].map((r) => (r.startContainer as Text).data.slice(r.startOffset, r.endOffset));
}

// The page's own document: jsdom gives other documents no window, so no highlight registry.
function documentWith(html: string): Document {
  document.head.innerHTML = '';
  document.body.innerHTML = html;
  return document;
}

function withHighlights(doc: Document): Map<string, FakeHighlight> {
  const registry = new Map<string, FakeHighlight>();
  Object.assign(doc.defaultView!, { CSS: { highlights: registry }, Highlight: FakeHighlight });
  return registry;
}

// Words as runs of letters, keyed in lower case: enough of the core's analysis for these tests.
function fakeAnalysis(runs: string[], states: Map<string, string>): AnalyzedRuns {
  const words: AnalyzedRuns['words'] = [];
  const index = new Map<string, number>();
  const out = runs.map((text) => {
    const triples: number[] = [];
    for (const match of text.matchAll(/\p{L}+/gu)) {
      const key = match[0].toLowerCase();
      if (!index.has(key)) {
        index.set(key, words.length);
        words.push({ lang: 'en', key, state: (states.get(key) ?? 'new') as AnalyzedRuns['words'][number]['state'] });
      }
      triples.push(match.index, match.index + match[0].length, index.get(key)!);
    }
    return triples;
  });
  return { lang: 'en', words, runs: out };
}

afterEach(() => {
  delete window.__MIREL_IPC__;
  delete (window as unknown as { Highlight?: unknown }).Highlight;
});

describe('section runs', () => {
  it('takes text with a letter outside code and inserted translations', () => {
    const doc = documentWith(
      '<p>The <b>cat</b> sat.</p><pre>code here</pre><p data-mirel-tx>inserted</p><p>123 …</p><p><code>x</code> und <svg><text>svg</text></svg></p>',
    );
    expect(collectRuns(doc).map((t) => t.data)).toEqual(['The ', 'cat', ' sat.', ' und ']);
  });

  it('paints ranges by state, skips bad entries, and resets', () => {
    const doc = documentWith('<p>The cat sat</p>');
    const registry = withHighlights(doc);
    const runs = collectRuns(doc);
    ensureVocabStyle(doc);
    ensureVocabStyle(doc);
    expect(doc.querySelectorAll(`#${VOCAB_STYLE_ID}`)).toHaveLength(1);
    paintRuns(doc, runs, [
      { run: 0, start: 0, end: 3, state: 'new' },
      { run: 0, start: 4, end: 7, state: 'learning' },
      { run: 0, start: 8, end: 99, state: 'new' },
      { run: 5, start: 0, end: 1, state: 'new' },
      { run: 0, start: 2, end: 2, state: 'learning' },
    ]);
    expect(texts(registry.get(HIGHLIGHT_NAMES.new))).toEqual(['The']);
    expect(texts(registry.get(HIGHLIGHT_NAMES.learning))).toEqual(['cat']);
    // A repaint moves only what changed: "The" keeps its range object.
    const theRange = [...registry.get(HIGHLIGHT_NAMES.new)!][0];
    paintRuns(doc, runs, [
      { run: 0, start: 0, end: 3, state: 'new' },
      { run: 0, start: 4, end: 7, state: 'new' },
      { run: 0, start: 8, end: 11, state: 'learning' },
    ]);
    expect(texts(registry.get(HIGHLIGHT_NAMES.new))).toEqual(['The', 'cat']);
    expect([...registry.get(HIGHLIGHT_NAMES.new)!][0]).toBe(theRange);
    expect(texts(registry.get(HIGHLIGHT_NAMES.learning))).toEqual(['sat']);
    paintRuns(doc, runs, [{ run: 0, start: 8, end: 11, state: 'new' }]);
    expect(texts(registry.get(HIGHLIGHT_NAMES.new))).toEqual(['sat']);
    expect(registry.has(HIGHLIGHT_NAMES.learning)).toBe(false);
    // New runs (the section was laid out again) start afresh.
    const again = collectRuns(doc);
    paintRuns(doc, again, [{ run: 0, start: 4, end: 7, state: 'learning' }]);
    expect(texts(registry.get(HIGHLIGHT_NAMES.learning))).toEqual(['cat']);
    expect(registry.has(HIGHLIGHT_NAMES.new)).toBe(false);
    resetSection(doc);
    expect(registry.size).toBe(0);
    expect(doc.getElementById(VOCAB_STYLE_ID)).toBeNull();
  });
});

describe('word-state controller', () => {
  function fakeLayer() {
    let callbacks: Parameters<VocabLayer['observe']>[0] | null = null;
    const paints: { index: number; entries: unknown[] }[] = [];
    const layer: VocabLayer = {
      observe: (c) => {
        callbacks = c;
      },
      paint: (index, entries) => paints.push({ index, entries: [...entries] }),
      teardown: vi.fn(),
    };
    return { layer, paints, callbacks: () => callbacks! };
  }

  it('analyses once, repaints from reported changes, and reports the known share', async () => {
    const analyses: unknown[] = [];
    const states = new Map<string, string>([['sat', 'known']]);
    window.__MIREL_IPC__ = fakeDesktopChannel((command, args) => {
      if (command === 'vocab.analyzeRuns') {
        analyses.push(args);
        return { ok: true, value: fakeAnalysis(args.runs as string[], states) };
      }
      if (command === 'vocab.setState') {
        states.set('cat', args.state as string);
        return { ok: true, value: { lang: 'en', changes: [{ key: 'cat', surface: 'cat', state: args.state }] } };
      }
      if (command === 'vocab.knownStats') {
        const list = args.states as string[];
        const known = list.filter((s) => s === 'known').length;
        return { ok: true, value: { known, total: list.length, percent: Math.round((100 * known) / list.length) } };
      }
      return { ok: false, code: 'not_found', message: command };
    });
    const fake = fakeLayer();
    const shares: unknown[] = [];
    const controller = createWordStateController({
      layer: fake.layer,
      lang: 'auto',
      onKnownShare: (s) => shares.push(s),
    });
    await controller.enable();
    fake.callbacks().onCurrentSection(2);
    fake.callbacks().onSection(2, [{ index: 0, text: 'The cat sat' }]);
    await vi.waitFor(() => expect(fake.paints).toHaveLength(1));
    expect(analyses).toEqual([{ lang: 'en', runs: ['The cat sat'], format: 'bytes' }]);
    expect(fake.paints[0]!.entries).toEqual([
      { run: 0, start: 0, end: 3, state: 'new' },
      { run: 0, start: 4, end: 7, state: 'new' },
    ]);
    await vi.waitFor(() => expect(shares.at(-1)).toMatchObject({ known: 1, total: 3 }));

    await controller.setState('cat', 'known');
    expect(analyses).toHaveLength(1);
    expect(fake.paints.at(-1)!.entries).toEqual([{ run: 0, start: 0, end: 3, state: 'new' }]);
    expect(shares.at(-1)).toMatchObject({ known: 2, total: 3 });
    expect(await controller.stateOf('Cat!')).toBe('known');
    expect(await controller.stateOf('…')).toBe('new');

    controller.disable();
    expect(fake.layer.teardown).toHaveBeenCalled();
    expect(shares.at(-1)).toBeNull();
  });
});
