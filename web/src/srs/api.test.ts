import { describe, expect, it } from 'vitest';

import { formatInterval } from './api';

describe('formatInterval', () => {
  it.each([
    [-1, '<10m'],
    [0, '<10m'],
    [1, '1d'],
    [29, '29d'],
    [30, '1mo'],
    [44, '1mo'],
    [45, '2mo'],
    [364, '12mo'],
    [365, '1.0y'],
    [548, '1.5y'],
    [36500, '100.0y'],
  ])('%i days reads %s', (days, text) => {
    expect(formatInterval(days)).toBe(text);
  });
});
