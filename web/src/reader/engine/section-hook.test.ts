import { describe, expect, it } from 'vitest';

import { applySectionLanguage, detectScriptDirection } from './section-hook';

const doc = (html: string, body: string) =>
  new DOMParser().parseFromString(
    `<html xmlns="http://www.w3.org/1999/xhtml" ${html}><head/><body>${body}</body></html>`,
    'application/xhtml+xml',
  );

describe('applySectionLanguage', () => {
  it('keeps what the document declares', () => {
    const d = doc('lang="fr" dir="ltr"', '<p>مرحبا</p>');
    applySectionLanguage(d, { bookLanguage: 'ar', bookDir: 'rtl', detect: detectScriptDirection });
    expect(d.documentElement.getAttribute('lang')).toBe('fr');
    expect(d.documentElement.getAttribute('dir')).toBe('ltr');
  });

  it('detects a missing direction from the text', () => {
    const d = doc('', '<p>مرحبا بالعالم</p>');
    applySectionLanguage(d, { detect: detectScriptDirection });
    expect(d.documentElement.getAttribute('dir')).toBe('rtl');
  });

  it('takes the book language, and the book direction for non-CJK books', () => {
    const d = doc('', '<p>שלום</p>');
    applySectionLanguage(d, { bookLanguage: 'he', bookDir: 'rtl' });
    expect(d.documentElement.getAttribute('lang')).toBe('he');
    expect(d.documentElement.getAttribute('dir')).toBe('rtl');
    const j = doc('', '<p>日本語</p>');
    applySectionLanguage(j, { bookLanguage: 'ja', bookDir: 'rtl' });
    expect(j.documentElement.getAttribute('lang')).toBe('ja');
    expect(j.documentElement.hasAttribute('dir')).toBe(false);
  });

  it('reads a language declared on the body', () => {
    const d = new DOMParser().parseFromString(
      '<html xmlns="http://www.w3.org/1999/xhtml"><head/><body xml:lang="de"><p>Hallo</p></body></html>',
      'application/xhtml+xml',
    );
    applySectionLanguage(d, { bookLanguage: 'en' });
    expect(d.documentElement.hasAttribute('lang')).toBe(false);
  });
});
