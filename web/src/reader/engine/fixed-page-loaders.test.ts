import { describe, expect, it } from 'vitest';

import { viewportOf } from './fixed-page-loaders';

const parse = (head: string) =>
  new DOMParser().parseFromString(
    `<html xmlns="http://www.w3.org/1999/xhtml"><head>${head}</head><body/></html>`,
    'application/xhtml+xml',
  );

describe('viewportOf', () => {
  it.each([
    ['<meta name="viewport" content="width=600, height=800"/>', { width: 600, height: 800 }],
    ['<meta name="viewport" content="height=1200,width=848.5"/>', { width: 848.5, height: 1200 }],
    ['<meta name="viewport" content="width=device-width, initial-scale=1"/>', null],
    ['<meta name="viewport" content="width=600"/>', null],
    ['<meta name="viewport" content="width=0, height=800"/>', null],
    ['', null],
  ])('%s → %j', (head, expected) => {
    expect(viewportOf(parse(head))).toEqual(expected);
  });
});
