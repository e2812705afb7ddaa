import { describe, expect, it } from 'vitest';

import {
  fractionOf,
  locationsOf,
  minutesLeft,
  sectionAtFraction,
  sectionFractions,
  sliderTicks,
  updateSpeedEstimate,
} from './locations';

const book = [
  { size: 1000, linear: false }, // cover: counts as 0
  { size: 3000, linear: true },
  { size: 6000, linear: true },
  { size: 1000, linear: true },
];

describe('locations', () => {
  it('counts 1,500-byte units over the linear sections', () => {
    expect(locationsOf(book, 1, 0, 0.5)).toEqual({ current: 0, next: 1, total: 7 });
    expect(locationsOf(book, 2, 0.5, 1)).toEqual({ current: 4, next: 6, total: 7 });
    expect(locationsOf(book, 3, 0.9, 1)).toEqual({ current: 6, next: 6, total: 7 });
  });

  it('gives section start fractions by bytes', () => {
    expect(sectionFractions(book)).toEqual([0, 0, 0.3, 0.9]);
    expect(sectionFractions([])).toEqual([]);
    expect(sectionFractions([{ size: 0, linear: true }])).toEqual([0]);
  });

  it('maps fractions to sections and back', () => {
    expect(sectionAtFraction(book, 0)).toEqual({ index: 1, within: 0 });
    expect(sectionAtFraction(book, 0.6)).toEqual({ index: 2, within: 0.5 });
    expect(sectionAtFraction(book, 1.5)).toEqual({ index: 3, within: 1 });
    expect(sectionAtFraction(book, -2)).toEqual({ index: 1, within: 0 });
    expect(sectionAtFraction(book, Number.NaN)).toEqual({ index: 1, within: 0 });
    expect(fractionOf(book, 2, 0.5)).toBeCloseTo(0.6);
  });
});

describe('reading speed', () => {
  it.each([
    // [old estimate, step fraction, step seconds, expected]
    [null, 0.01, 30, 3000],
    [3000, 0.01, 60, 0.7 * 3000 + 0.3 * 6000],
    [3000, 0.0004, 30, 3000], // too small
    [3000, 0.2, 30, 3000], // a jump, not reading
    [3000, 0.01, 0.4, 3000], // too quick
    [3000, 0.01, 700, 3000], // a break
    [3000, -0.01, 30, 3000], // backwards
  ])('from %s after +%s in %s s gives %s', (old, df, dt, expected) => {
    const next = updateSpeedEstimate(old, { time: 0, fraction: 0.5 }, { time: dt * 1000, fraction: 0.5 + df });
    expect(next).toBeCloseTo(expected);
  });

  it('has no estimate without a previous sample', () => {
    expect(updateSpeedEstimate(null, null, { time: 1, fraction: 0.1 })).toBeNull();
  });

  it('rounds the minutes left', () => {
    expect(minutesLeft(0.5, 6000)).toBe(50);
    expect(minutesLeft(0.999, 6000)).toBe(0);
    expect(minutesLeft(0.5, null)).toBeNull();
  });
});

describe('sliderTicks', () => {
  it('never keeps two ticks closer than 0.012, and drops the ends', () => {
    expect(sliderTicks([0, 0.3, 0.305, 0.311, 0.32, 1, 0.0000001, 0.9999999])).toEqual([0.3, 0.32]);
    expect(sliderTicks([0.5, 0.1])).toEqual([0.1, 0.5]);
  });
});
