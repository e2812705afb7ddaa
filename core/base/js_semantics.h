// Number and text rules that the interface's JavaScript applies, reproduced
// where a value computed here is shown or compared there: both tiers must
// produce the same text for the same number.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace mirel {

// Number.prototype.toString(): the shortest digits that read back as the
// same double, plain from 1e-6 up to below 1e21 ("0.1", "123", "1.5"),
// exponential outside ("1e+21", "1.5e-7"); "NaN", "Infinity", "-0" is "0".
std::string jsNumberText(double value);

// Number.prototype.toFixed(digits) for 0 <= digits <= 100: the exact value
// of the double rounded to `digits` decimals, exact ties away from zero.
// (1.005).toFixed(2) is "1.00" because 1.005 is stored as 1.00499999…;
// (1.125).toFixed(2) is "1.13". NaN gives "NaN", infinities "Infinity" and
// "-Infinity"; magnitudes of 1e21 and more fall back to the shortest
// round-trip form, as JavaScript does.
std::string toFixed(double value, int digits);

// Math.round: the nearest integer, ties toward +infinity (-2.5 -> -2).
double jsRound(double value);

// Math.trunc.
double jsTrunc(double value);

// Date.prototype.toISOString for a time in milliseconds since the epoch:
// "2026-12-16T05:27:54.000Z". Years outside 0…9999 use the extended
// six-digit form with a sign ("+010000-01-01T00:00:00.000Z").
std::string isoTimeMs(std::int64_t ms);

// String.prototype.length of a UTF-8 text: UTF-16 code units. A byte that
// does not begin a well-formed sequence counts as one unit (a U+FFFD).
std::size_t utf16Length(std::string_view utf8);

}  // namespace mirel
