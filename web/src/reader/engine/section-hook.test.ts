import { describe, expect, it } from 'vitest';

import { applySectionLanguage, type ScriptDetector } from './section-hook';

/** A stand-in for the core's script detection that answers `guess` and records the samples it was given. */
function detector(guess: Awaited<ReturnType<ScriptDetector>>) {
  const samples: string[] = [];
  const detect: ScriptDetector = (text) => {
    samples.push(text);
    return Promise.resolve(guess);
  };
  return { detect, samples };
}

const doc = (html: string, body: string) =>
  new DOMParser().parseFromString(
    `<html xmlns="http://www.w3.org/1999/xhtml" ${html}><head/><body>${body}</body></html>`,
    'application/xhtml+xml',
  );

describe('applySectionLanguage', () => {
  it('keeps what the document declares', async () => {
    const d = doc('lang="fr" dir="ltr"', '<p>مرحبا</p>');
    const { detect, samples } = detector({ lang: 'ar', dir: 'rtl' });
    await applySectionLanguage(d, { bookLanguage: 'ar', bookDir: 'rtl', detect });
    expect(d.documentElement.getAttribute('lang')).toBe('fr');
    expect(d.documentElement.getAttribute('dir')).toBe('ltr');
    expect(samples).toEqual([]);
  });

  it('sets a missing language and direction from the guess for the body text', async () => {
    const d = doc('', '<p>مرحبا بالعالم</p>');
    const { detect, samples } = detector({ lang: 'ar', dir: 'rtl' });
    await applySectionLanguage(d, { bookLanguage: 'en', detect });
    expect(samples).toEqual(['مرحبا بالعالم']);
    expect(d.documentElement.getAttribute('dir')).toBe('rtl');
    expect(d.documentElement.getAttribute('lang')).toBe('ar');
    expect(d.documentElement.getAttributeNS('http://www.w3.org/XML/1998/namespace', 'lang')).toBe('ar');
  });

  it('asks nothing for a body without text, and falls back to the book when the guess is empty', async () => {
    const blank = doc('', '<p> </p>');
    const first = detector({ dir: 'rtl' });
    await applySectionLanguage(blank, { bookLanguage: 'en', detect: first.detect });
    expect(first.samples).toEqual([]);
    expect(blank.documentElement.hasAttribute('dir')).toBe(false);
    const d = doc('', '<p>text</p>');
    await applySectionLanguage(d, { bookLanguage: 'en', bookDir: 'ltr', detect: detector(null).detect });
    expect(d.documentElement.getAttribute('lang')).toBe('en');
    expect(d.documentElement.getAttribute('dir')).toBe('ltr');
  });

  it('takes the book language, and the book direction for non-CJK books', async () => {
    const d = doc('', '<p>שלום</p>');
    await applySectionLanguage(d, { bookLanguage: 'he', bookDir: 'rtl' });
    expect(d.documentElement.getAttribute('lang')).toBe('he');
    expect(d.documentElement.getAttribute('dir')).toBe('rtl');
    const j = doc('', '<p>日本語</p>');
    await applySectionLanguage(j, { bookLanguage: 'ja', bookDir: 'rtl' });
    expect(j.documentElement.getAttribute('lang')).toBe('ja');
    expect(j.documentElement.hasAttribute('dir')).toBe(false);
  });

  it('reads a language declared on the body', async () => {
    const d = new DOMParser().parseFromString(
      '<html xmlns="http://www.w3.org/1999/xhtml"><head/><body xml:lang="de"><p>Hallo</p></body></html>',
      'application/xhtml+xml',
    );
    await applySectionLanguage(d, { bookLanguage: 'en' });
    expect(d.documentElement.hasAttribute('lang')).toBe(false);
  });
});
