import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';

import { describe, expect, it } from 'vitest';

import {
  cfiFromRange,
  cfiToRange,
  compareCfi,
  filteredRangeText,
  parseCfi,
  cfiToString,
  sectionCfi,
  sectionIndexOfCfi,
} from './cfi';
import { indexText, rangeFromOffsets } from './text-walk';

interface Vector {
  name: string;
  xhtml: string;
  spineStep: number | string;
  text: string;
  occurrence: number;
  cfi: string;
}

// The vectors shared with the core's CFI code; our own cases until that file exists.
const SHARED = resolve(__dirname, '../../../../testdata/cfi/vectors.json');
const vectors: Vector[] = JSON.parse(readFileSync(SHARED, 'utf8'));

const canonical = (cfi: string) => cfiToString(parseCfi(cfi)!);
const parse = (xhtml: string) => new DOMParser().parseFromString(xhtml, 'application/xhtml+xml');
const base = (step: number | string) => (typeof step === 'number' ? `/6/${step}` : step);

function rangeOf(doc: Document, text: string, occurrence: number): Range {
  const index = indexText(doc.body);
  let at = index.text.indexOf(text);
  for (let k = 0; k < occurrence && at !== -1; k++) at = index.text.indexOf(text, at + text.length);
  if (at === -1) throw new Error(`no occurrence ${occurrence} of ${text}`);
  return rangeFromOffsets(index, at, at + text.length)!;
}

describe('CFI vectors', () => {
  it.each(vectors.map((v) => [v.name, v] as const))('%s', (_name, v) => {
    const doc = parse(v.xhtml);
    expect(doc.querySelector('parsererror')).toBeNull();
    // Compared in canonical text form: a range is always "parent,start,end".
    expect(cfiFromRange(rangeOf(doc, v.text, v.occurrence), base(v.spineStep))).toBe(canonical(v.cfi));
    const resolved = cfiToRange(doc, v.cfi);
    expect(resolved).not.toBeNull();
    expect(filteredRangeText(resolved!)).toBe(v.text);
  });
});

describe('parseCfi', () => {
  it.each([
    ['epubcfi(/6/4[chap01ref]!/4[body01]/10[para05]/3:10)', 'epubcfi(/6/4[chap01ref]!/4[body01]/10[para05]/3:10)'],
    ['epubcfi(/6/4!/4/2,/1:0,/3:5)', 'epubcfi(/6/4!/4/2,/1:0,/3:5)'],
    ['epubcfi(/6/4!/4/2/1:3[yyy^[z^]])', 'epubcfi(/6/4!/4/2/1:3[yyy^[z^]])'],
    ['epubcfi(/6/2[a^,b]!/4)', 'epubcfi(/6/2[a^,b]!/4)'],
    ['epubcfi(/6/4!/4/2/1:3[;s=b])', 'epubcfi(/6/4!/4/2/1:3)'],
    ['epubcfi(/6/4!/4/2/1:0,/1:5)', 'epubcfi(/6/4!/4/2,/1:0,/1:5)'],
  ])('round-trips %s', (text, expected) => {
    const parsed = parseCfi(text);
    expect(parsed).not.toBeNull();
    expect(cfiToString(parsed!)).toBe(expected);
  });

  it('keeps an escaped id', () => {
    expect(parseCfi('epubcfi(/6/2[a^,b]!/4)')!.parent[0]![1]!.id).toBe('a,b');
  });

  it.each(['', 'epubcfi()', 'epubcfi(/x)', 'epubcfi(/6/4,/1:0)', 'epubcfi(/6/4[unclosed)', 'hello'])(
    'rejects %j',
    (text) => {
      expect(parseCfi(text)).toBeNull();
    },
  );
});

describe('compareCfi', () => {
  it.each([
    ['epubcfi(/6/4!/4/2/1:0)', 'epubcfi(/6/4!/4/2/1:5)', -1],
    ['epubcfi(/6/4!/4/2/1:5)', 'epubcfi(/6/4!/4/2/1:5)', 0],
    ['epubcfi(/6/6!/4/2/1:0)', 'epubcfi(/6/4!/4/10/1:99)', 1],
    ['epubcfi(/6/4!/4/10)', 'epubcfi(/6/4!/4/2/1:0)', 1],
    ['epubcfi(/6/4!/4/2,/1:0,/1:9)', 'epubcfi(/6/4!/4/2/1:1)', -1],
    ['epubcfi(/6/4!/4/2,/1:0,/1:3)', 'epubcfi(/6/4!/4/2,/1:0,/1:9)', -1],
    ['epubcfi(/6/4)', 'epubcfi(/6/4!/4/2/1:0)', -1],
  ])('%s vs %s', (a, b, expected) => {
    expect(compareCfi(a, b)).toBe(expected);
    expect(compareCfi(b, a)).toBe(-expected || 0);
  });
});

describe('sections without a package', () => {
  it('uses /6/N with N = (index + 1) × 2', () => {
    expect(sectionCfi(0)).toBe('epubcfi(/6/2)');
    expect(sectionCfi(4)).toBe('epubcfi(/6/10)');
    expect(sectionIndexOfCfi('epubcfi(/6/10!/4/2/1:0)')).toBe(4);
    expect(sectionIndexOfCfi('epubcfi(/6/3)')).toBeNull();
  });

  it('resolves a spine-only CFI to the start of the body', () => {
    const doc = parse('<html xmlns="http://www.w3.org/1999/xhtml"><body><p>x</p></body></html>');
    const range = cfiToRange(doc, sectionCfi(2))!;
    expect(range.startContainer).toBe(doc.body);
    expect(range.collapsed).toBe(true);
  });
});

describe('reading aids do not move positions', () => {
  const plain =
    '<html xmlns="http://www.w3.org/1999/xhtml"><head/><body><p id="a">日本語を読む。</p><p>次の文。</p></body></html>';

  function annotate(doc: Document) {
    // What the reading aids do: wrap a run, add a reading after it.
    const p = doc.getElementById('a')!;
    const text = p.firstChild as Text;
    const rest = text.splitText(3);
    const wrap = doc.createElementNS(p.namespaceURI, 'ruby');
    wrap.setAttribute('data-mirel-ruby', '');
    p.insertBefore(wrap, rest);
    wrap.appendChild(text);
    const rt = doc.createElementNS(p.namespaceURI, 'rt');
    rt.setAttribute('data-mirel-rt', '');
    rt.textContent = 'にほんご';
    wrap.appendChild(rt);
  }

  it.each([
    ['読む', 0],
    ['日本', 0],
    ['語を', 0],
    ['次の', 0],
  ])('a CFI of %s saved before annotation resolves after it, and the other way round', (text, occ) => {
    const before = parse(plain);
    const cfi = cfiFromRange(rangeOf(before, text, occ), '/6/4');
    const after = parse(plain);
    annotate(after);
    expect(cfiFromRange(rangeOf(after, text, occ), '/6/4')).toBe(cfi);
    expect(filteredRangeText(cfiToRange(after, cfi)!)).toBe(text);
  });

  it('a point inside a reading moves before the reading', () => {
    const doc = parse(plain);
    annotate(doc);
    const rt = doc.querySelector('[data-mirel-rt]')!;
    const range = doc.createRange();
    range.setStart(rt.firstChild!, 2);
    const cfi = cfiFromRange(range, '/6/4');
    expect(cfi).toBe('epubcfi(/6/4!/4/2[a]/1:3)');
  });
});

describe('points', () => {
  const doc = parse('<html xmlns="http://www.w3.org/1999/xhtml"><head/><body><p>ab</p><hr/><p>cd</p></body></html>');

  it('a point at an element container becomes a text point', () => {
    const range = doc.createRange();
    range.setStart(doc.body, 1); // before the <hr/>
    const cfi = cfiFromRange(range, '/6/2');
    expect(cfi).toBe('epubcfi(/6/2!/4/3:0)');
    const back = cfiToRange(doc, cfi)!;
    expect(back.collapsed).toBe(true);
    expect(back.startContainer).toBe(doc.body);
    expect(back.startOffset).toBe(1);
  });

  it('an element CFI selects the element', () => {
    const range = cfiToRange(doc, 'epubcfi(/6/2!/4/4)')!;
    expect(range.toString()).toBe('');
    expect(range.startContainer).toBe(doc.body);
  });

  it('an id assertion wins over a stale index', () => {
    const d = parse(
      '<html xmlns="http://www.w3.org/1999/xhtml"><head/><body><p>x</p><p id="t">target</p></body></html>',
    );
    const range = cfiToRange(d, 'epubcfi(/6/2!/4/2[t]/1:0)')!;
    expect(range.startContainer.textContent).toBe('target');
  });

  it('an unresolvable CFI gives null', () => {
    expect(cfiToRange(doc, 'epubcfi(/6/2!/4/40/1:0)')).toBeNull();
    expect(cfiToRange(doc, 'nonsense')).toBeNull();
  });
});
