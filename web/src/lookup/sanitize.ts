// Dictionary HTML bodies (StarDict "h" entries, MDict entries) are made safe
// here before the look-up panel shows them inside the application: nothing
// runs, nothing is fetched from outside, and links to the web open outside.
//
// The core's allow-list sanitiser (core/dictionary/sanitize.h) is the gate: every
// body has been rebuilt by it before it reaches the page. This pass stays as
// defence in depth, for what the core cannot see: the core parses with its own
// HTML parser, and the markup it writes back is parsed again here by the
// browser's, which can build a different tree from the same text (the root of
// mutation XSS). Cleaning the tree the browser itself built, right before it
// is inserted, closes that gap; it also covers a bug in the core's list. It
// adds no rules of its own that the core does not already hold: a new rule
// goes into the core's list, and here only if the browser's tree needs it.

import DOMPurify, { type DOMPurify as Purifier } from 'dompurify';

const FORBID_TAGS = [
  'script',
  'style',
  'iframe',
  'object',
  'embed',
  'link',
  'meta',
  'base',
  'form',
  'input',
  'textarea',
  'button',
  'svg',
  'audio',
  'video',
  'source',
];
const FORBID_ATTR = ['srcset', 'ping', 'formaction', 'autofocus'];
const UNSAFE_STYLE = /url\(|expression|@import|javascript:/i;
const FETCHING_ATTRIBUTES = ['src', 'background', 'poster', 'lowsrc', 'dynsrc'];

let purifier: Purifier | null = null;

// The extra rules are registered once per page.
function configured(): Purifier {
  if (purifier) return purifier;
  const instance = DOMPurify(window);
  instance.addHook('uponSanitizeAttribute', (_node, data) => {
    if (data.attrName === 'style' && UNSAFE_STYLE.test(data.attrValue)) data.keepAttr = false;
  });
  instance.addHook('afterSanitizeAttributes', (node) => {
    for (const name of FETCHING_ATTRIBUTES) {
      const value = node.getAttribute(name);
      if (value !== null && !value.startsWith('data:')) node.removeAttribute(name);
    }
    if (node.tagName === 'A' && node.hasAttribute('href') && !node.hasAttribute('data-entry')) {
      node.setAttribute('target', '_blank');
      node.setAttribute('rel', 'noopener noreferrer');
    }
  });
  purifier = instance;
  return instance;
}

export function sanitizeMdxHtml(html: string): string {
  return configured().sanitize(html, {
    FORBID_TAGS,
    FORBID_ATTR,
    ALLOW_DATA_ATTR: true,
    ADD_ATTR: ['target'],
  });
}
