// What every section document gets before it is shown: a language and a
// writing direction when the book's markup leaves them out. The guess from
// the text is the core's (its script detection); this side reads and sets
// the attributes.

import { bodyOf } from './text-walk';

/** Guesses the language and direction of a text sample; null when it cannot tell. */
export type ScriptDetector = (text: string) => Promise<{ lang?: string; dir?: 'ltr' | 'rtl' } | null>;

const XML_NS = 'http://www.w3.org/XML/1998/namespace';

function declared(doc: Document, name: 'dir' | 'lang'): string {
  for (const el of [doc.documentElement, bodyOf(doc)]) {
    if (!el) continue;
    const v = el.getAttribute(name) || (name === 'lang' ? el.getAttributeNS(XML_NS, 'lang') : null);
    if (v) return v;
  }
  return '';
}

const CJK_LANG = /^(zh|ja|ko)\b/i;

export interface SectionLanguageOptions {
  /** The book's language, taken when the document has none. */
  bookLanguage?: string;
  /** The book's page progression, taken as the direction of non-CJK books without one. */
  bookDir?: 'ltr' | 'rtl';
  /** Detects the script of a text sample (the first 4,000 characters of the body). */
  detect?: ScriptDetector;
}

/** Sets the missing language and direction on the document's root element. */
export async function applySectionLanguage(doc: Document, options: SectionLanguageOptions): Promise<void> {
  const root = doc.documentElement;
  let lang = declared(doc, 'lang');
  let dir = declared(doc, 'dir');
  if ((!lang || !dir) && options.detect) {
    const sample = (bodyOf(doc)?.textContent ?? '').slice(0, 4000);
    const found = sample.trim() ? await options.detect(sample) : null;
    if (!dir && found?.dir) {
      root.setAttribute('dir', found.dir);
      dir = found.dir;
    }
    if (!lang && found?.lang) {
      root.setAttribute('lang', found.lang);
      root.setAttributeNS(XML_NS, 'xml:lang', found.lang);
      lang = found.lang;
    }
  }
  if (!lang && options.bookLanguage) {
    root.setAttribute('lang', options.bookLanguage);
    root.setAttributeNS(XML_NS, 'xml:lang', options.bookLanguage);
    lang = options.bookLanguage;
  }
  if (!dir && options.bookDir && !CJK_LANG.test(options.bookLanguage ?? lang)) {
    root.setAttribute('dir', options.bookDir);
  }
}
