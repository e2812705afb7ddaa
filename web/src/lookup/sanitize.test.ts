import { describe, expect, it } from 'vitest';

import { sanitizeMdxHtml } from './sanitize';

describe('sanitizeMdxHtml', () => {
  it.each([
    ['<b>bold</b><script>alert(1)</script>', '<b>bold</b>'],
    ['<img src="https://tracker.example/x.png" alt="x">', '<img alt="x">'],
    ['<img src="data:image/png;base64,AAAA">', '<img src="data:image/png;base64,AAAA">'],
    ['<span style="color:red">ok</span>', '<span style="color:red">ok</span>'],
    ['<span style="background:URL(x)">bg</span>', '<span>bg</span>'],
    [
      '<a href="https://example.org">web</a>',
      '<a href="https://example.org" target="_blank" rel="noopener noreferrer">web</a>',
    ],
    ['<a href="#" data-entry="cat">cat</a>', '<a href="#" data-entry="cat">cat</a>'],
    ['<a href="javascript:alert(1)">x</a>', '<a>x</a>'],
    ['<p onclick="x()">p</p><iframe src="x"></iframe><svg><g/></svg>', '<p>p</p>'],
    ['<img srcset="a.png 2x" src="data:,">', '<img src="data:,">'],
  ])('%s', (input, output) => {
    expect(sanitizeMdxHtml(input)).toBe(output);
  });
});
