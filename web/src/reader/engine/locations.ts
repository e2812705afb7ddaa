// Progress through a book in units of section bytes: locations of 1,500
// bytes, section start fractions, and the reading-time estimate.

export const LOCATION_BYTES = 1500;
/** Bytes read per minute-unit of the reading-time estimate. */
export const MINUTE_BYTES = 1600;

export interface SizedSection {
  size: number;
  linear: boolean;
}

export interface Locations {
  current: number;
  next: number;
  total: number;
}

/** Sizes that count for progress: non-linear sections count as 0. */
export function countedSizes(sections: readonly SizedSection[]): number[] {
  return sections.map((s) => (s.linear ? Math.max(0, s.size) : 0));
}

/** Each section's start as a share of all counted bytes. */
export function sectionFractions(sections: readonly SizedSection[]): number[] {
  const sizes = countedSizes(sections);
  const total = sizes.reduce((a, b) => a + b, 0);
  const out: number[] = [];
  let before = 0;
  for (const size of sizes) {
    out.push(total > 0 ? before / total : 0);
    before += size;
  }
  return out;
}

/** Bytes before a point `within` (0–1) of section `index`. */
export function bytesBefore(sections: readonly SizedSection[], index: number, within: number): number {
  const sizes = countedSizes(sections);
  let before = 0;
  for (let k = 0; k < index && k < sizes.length; k++) before += sizes[k]!;
  return before + (sizes[index] ?? 0) * Math.min(1, Math.max(0, within));
}

export function totalBytes(sections: readonly SizedSection[]): number {
  return countedSizes(sections).reduce((a, b) => a + b, 0);
}

/** The locations of a page running from `start` to `end` (shares of section `index`). */
export function locationsOf(sections: readonly SizedSection[], index: number, start: number, end: number): Locations {
  return {
    current: Math.floor(bytesBefore(sections, index, start) / LOCATION_BYTES),
    next: Math.floor(bytesBefore(sections, index, end) / LOCATION_BYTES),
    total: Math.ceil(totalBytes(sections) / LOCATION_BYTES),
  };
}

/** The book fraction at a point `within` section `index`. */
export function fractionOf(sections: readonly SizedSection[], index: number, within: number): number {
  const total = totalBytes(sections);
  return total > 0 ? bytesBefore(sections, index, within) / total : 0;
}

/** The section and the share within it of a book fraction (clamped to 0–1). */
export function sectionAtFraction(
  sections: readonly SizedSection[],
  fraction: number,
): { index: number; within: number } {
  const sizes = countedSizes(sections);
  const total = sizes.reduce((a, b) => a + b, 0);
  const f = Number.isFinite(fraction) ? Math.min(1, Math.max(0, fraction)) : 0;
  if (total <= 0 || sizes.length === 0) return { index: 0, within: 0 };
  const target = f * total;
  let before = 0;
  let lastCounted = 0;
  for (let k = 0; k < sizes.length; k++) {
    const size = sizes[k]!;
    if (size > 0) lastCounted = k;
    if (size > 0 && target < before + size) return { index: k, within: (target - before) / size };
    before += size;
  }
  return { index: lastCounted, within: 1 };
}

/** Seconds per unit of book fraction, updated from one step of reading. */
export interface SpeedSample {
  time: number;
  fraction: number;
}

/**
 * The new estimate after a move from `prev` to `next` (ms and fractions):
 * only forward steps of 0.0005–0.1 taking 0.5–600 s count, blended 0.7 old + 0.3 new.
 */
export function updateSpeedEstimate(
  estimate: number | null,
  prev: SpeedSample | null,
  next: SpeedSample,
): number | null {
  if (!prev) return estimate;
  const df = next.fraction - prev.fraction;
  const dt = (next.time - prev.time) / 1000;
  if (!(df > 0.0005 && df < 0.1 && dt > 0.5 && dt < 600)) return estimate;
  const step = dt / df;
  return estimate === null ? step : 0.7 * estimate + 0.3 * step;
}

/** Whole minutes left at `fraction`, or null without an estimate. */
export function minutesLeft(fraction: number, estimate: number | null): number | null {
  if (estimate === null) return null;
  return Math.round(((1 - fraction) * estimate) / 60);
}

/** Section start fractions worth a tick on the progress track (≥ 0.012 apart, inside (0, 1)). */
export function sliderTicks(fractions: readonly number[]): number[] {
  const sorted = fractions.filter((f) => f > 0.000001 && f < 0.999999).sort((a, b) => a - b);
  const out: number[] = [];
  for (const f of sorted) {
    if (out.length === 0 || f - out[out.length - 1]! >= 0.012) out.push(f);
  }
  return out;
}
