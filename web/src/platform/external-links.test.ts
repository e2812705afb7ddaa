import { describe, expect, it, vi } from 'vitest';

import { installExternalLinkRule } from './external-links';

// jsdom's page is http://localhost:3000/ (see the test environment).
function setup(html: string) {
  document.body.innerHTML = html;
  const open = vi.fn(async (_url: string) => {});
  installExternalLinkRule(document, open);
  // Stands in for the navigation jsdom cannot perform, after the rule has run.
  document.addEventListener('click', (e) => e.preventDefault());
  return open;
}

function click(element: Element, init: MouseEventInit = {}) {
  const event = new MouseEvent('click', { bubbles: true, cancelable: true, button: 0, ...init });
  element.dispatchEvent(event);
  return event;
}

describe('external-link rule', () => {
  // One installation for the page: the rule reads `open` from the first call.
  const open = setup('');

  const cases: [string, string, MouseEventInit, string | null][] = [
    [
      'other origin opens in the system browser',
      '<a href="https://example.com/a?b=1">x</a>',
      {},
      'https://example.com/a?b=1',
    ],
    ['protocol-relative other origin', '<a href="//example.org/p">x</a>', {}, 'http://example.org/p'],
    ['Ctrl held is left to the host script', '<a href="https://example.com/">x</a>', { ctrlKey: true }, null],
    ['Meta held is left alone', '<a href="https://example.com/">x</a>', { metaKey: true }, null],
    ['middle button is left alone', '<a href="https://example.com/">x</a>', { button: 1 }, null],
    ['Shift held still opens', '<a href="https://example.com/s">x</a>', { shiftKey: true }, 'https://example.com/s'],
    ['interface route stays inside', '<a href="/settings">x</a>', {}, null],
    ['same origin absolute stays inside', `<a href="${location.origin}/library">x</a>`, {}, null],
    ['mail links are left alone', '<a href="mailto:a@b.c">x</a>', {}, null],
    ['a link without address is ignored', '<a>x</a>', {}, null],
  ];

  it.each(cases)('%s', (_name, html, init, expected) => {
    open.mockClear();
    document.body.innerHTML = html;
    const event = click(document.querySelector('a')!, init);
    if (expected === null) {
      expect(open).not.toHaveBeenCalled();
    } else {
      expect(open).toHaveBeenCalledWith(expected);
      expect(event.defaultPrevented).toBe(true);
    }
  });

  it('finds the link around a nested target', () => {
    open.mockClear();
    document.body.innerHTML = '<a href="https://example.com/n"><span><b>deep</b></span></a>';
    const event = click(document.querySelector('b')!);
    expect(open).toHaveBeenCalledWith('https://example.com/n');
    expect(event.defaultPrevented).toBe(true);
  });

  it('ignores a click that was already handled', () => {
    open.mockClear();
    document.body.innerHTML = '<a href="https://example.com/h">x</a>';
    const link = document.querySelector('a')!;
    // Another capture listener on the window runs before the document's.
    const preventer = (e: Event) => e.preventDefault();
    window.addEventListener('click', preventer, true);
    click(link);
    window.removeEventListener('click', preventer, true);
    expect(open).not.toHaveBeenCalled();
  });

  it('runs before the element sees the click, and cancels navigation even if opening fails', () => {
    open.mockClear();
    open.mockRejectedValueOnce(new Error('scheme not allowed'));
    document.body.innerHTML = '<a href="https://example.com/f">x</a>';
    const link = document.querySelector('a')!;
    let seenPrevented: boolean | null = null;
    link.addEventListener('click', (e) => (seenPrevented = e.defaultPrevented));
    click(link);
    expect(seenPrevented).toBe(true);
  });

  it('installs once per page', () => {
    const second = vi.fn(async () => {});
    installExternalLinkRule(document, second);
    open.mockClear();
    document.body.innerHTML = '<a href="https://example.com/once">x</a>';
    click(document.querySelector('a')!);
    expect(open).toHaveBeenCalledTimes(1);
    expect(second).not.toHaveBeenCalled();
  });
});
