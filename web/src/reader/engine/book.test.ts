import { describe, expect, it } from 'vitest';

import { bookFromJson, resolveBookHref, sectionOfCfi, textStart } from './book';

const json = {
  format: 'EPUB',
  metadata: { title: 'T', language: ['fr', 'en'] },
  sections: [
    { id: 'cover', href: 'OEBPS/cover.xhtml', size: 100, linear: 'no', cfi: '/6/2' },
    { id: 'c1', href: 'OEBPS/Text/ch 1.xhtml', size: 5000, linear: 'yes', cfi: '/6/4' },
    { id: 'c2', href: 'OEBPS/Text/ch2.xhtml', size: 0, linear: 'yes' },
  ],
  toc: [{ label: 'One', href: 'OEBPS/Text/ch 1.xhtml#s1', subitems: [] }],
  landmarks: [{ label: 'Start', href: 'OEBPS/Text/ch2.xhtml', type: ['bodymatter'] }],
  rendition: { layout: 'reflowable' },
  dir: 'rtl',
};

describe('bookFromJson', () => {
  const book = bookFromJson(json, '/__mirel/book/abc');

  it('turns paths into section URLs on the book route', () => {
    expect(book.sections.map((s) => s.url)).toEqual([
      '/__mirel/book/abc/OEBPS/cover.xhtml',
      '/__mirel/book/abc/OEBPS/Text/ch%201.xhtml',
      '/__mirel/book/abc/OEBPS/Text/ch2.xhtml',
    ]);
  });

  it('reads linearity, steps, direction and language', () => {
    expect(book.sections.map((s) => s.linear)).toEqual([false, true, true]);
    expect(book.sections[2]!.cfi).toBe('/6/6');
    expect(book.dir).toBe('rtl');
    expect(book.language).toBe('fr');
    expect(book.fixedLayout).toBe(false);
    expect(book.toc[0]).toEqual({ label: 'One', href: 'OEBPS/Text/ch 1.xhtml#s1' });
  });

  it('resolves hrefs with fragments and encoded paths', () => {
    expect(resolveBookHref(book, 'OEBPS/Text/ch 1.xhtml#s1')).toEqual({ index: 1, fragment: 's1' });
    expect(resolveBookHref(book, 'OEBPS/Text/ch%201.xhtml')).toEqual({ index: 1, fragment: '' });
    expect(resolveBookHref(book, 'nowhere.xhtml')).toBeNull();
  });

  it('starts the text at the bodymatter landmark, else the first linear section', () => {
    expect(textStart(book)).toEqual({ index: 2, fragment: '' });
    expect(textStart(bookFromJson({ ...json, landmarks: [] }, '/b/'))).toEqual({ index: 1, fragment: '' });
  });

  it('marks pre-paginated books as fixed layout', () => {
    expect(bookFromJson({ ...json, rendition: { layout: 'pre-paginated' } }, '/b/').fixedLayout).toBe(true);
  });
});

describe('sections of fixed-layout books', () => {
  it('keeps the spine properties that place a page in a spread', () => {
    const book = bookFromJson(
      {
        ...json,
        sections: [
          { id: 'p1', href: 'p1.xhtml', size: 10, cfi: '/6/2', properties: ['page-spread-right'] },
          { id: 'p2', href: 'p2.xhtml', size: 10, cfi: '/6/4' },
        ],
      },
      '/b/',
    );
    expect(book.sections.map((s) => s.properties)).toEqual([['page-spread-right'], []]);
  });

  it('finds the section of a CFI with or without a path inside it', () => {
    const book = bookFromJson(json, '/b/');
    expect(sectionOfCfi(book, 'epubcfi(/6/4)')).toBe(1);
    expect(sectionOfCfi(book, 'epubcfi(/6/4!/4/2,/1:0,/1:3)')).toBe(1);
    expect(sectionOfCfi(book, 'epubcfi(/6/6[c2]!/4/2/1:0)')).toBe(2);
    expect(sectionOfCfi(book, 'not a cfi')).toBeNull();
  });
});
