/*
 * Reproduces JavaScript's rules for printing numbers, rounding, formatting ISO dates and measuring
 * string length, so that C++ and the interface print the same text. jsNumberText finds the
 * shortest scientific form that reads back exactly, then lays out its digits by where the decimal
 * point falls. toFixed prints the exact binary value and rounds its decimal digits, and hands
 * magnitudes of 1e21 and above to jsNumberText. The functions share no state and can be called in
 * any order.
 */
#include "core/base/js_semantics.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace mirel {

std::string jsNumberText(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-Infinity" : "Infinity";
  // Catches -0 as well, since -0 == 0, so it prints "0" and never reaches the exponent parsing.
  if (value == 0) return "0";
  // The shortest "%.Ne" that reads back gives the digits and the exponent.
  char buf[40];
  // Precision 16 means 17 significant digits, which always read back to the same double, so the
  // loop at worst ends there with buf holding that form. For 0.1, precision 0 already gives
  // "1e-01".
  for (int precision = 0; precision <= 16; ++precision) {
    std::snprintf(buf, sizeof buf, "%.*e", precision, value);
    if (std::strtod(buf, nullptr) == value) break;
  }
  std::string text(buf);
  const bool negative = text[0] == '-';
  if (negative) text.erase(0, 1);
  const std::size_t e = text.find('e');
  const int exponent = std::atoi(text.c_str() + e + 1);
  std::string digits = text.substr(0, e);
  // "1.5e+00" leaves digits "15"; at precision 0 there is no point and digits is one character.
  if (digits.size() > 1) digits.erase(1, 1);  // the point after the first digit
  const int k = static_cast<int>(digits.size());
  const int n = exponent + 1;  // where the point goes, counted from the first digit
  std::string out;
  // An integer: for 1e20, digits "1", k=1 and n=21, so 20 zeros follow.
  if (k <= n && n <= 21) {
    out = digits + std::string(static_cast<std::size_t>(n - k), '0');
  } else if (0 < n && n <= 21) {
    // The point falls inside the digits: 1.5 gives digits "15", n=1, so "1" + "." + "5".
    out = digits.substr(0, n) + "." + digits.substr(n);
  } else if (-6 < n && n <= 0) {
    // A small value: 0.0000015 gives digits "15" and exponent -6, so n=-5 and the result is "0." +
    // "00000" + "15".
    out = "0." + std::string(static_cast<std::size_t>(-n), '0') + digits;
  } else {
    // Exponential form: 1e21 has n=22 and prints "1e+21"; 1e-7 has n=-6 and prints "1e-7", because
    // std::to_string adds no leading zero.
    out = digits.substr(0, 1);
    if (k > 1) out += "." + digits.substr(1);
    out += (n - 1 < 0 ? "e-" : "e+") + std::to_string(std::abs(n - 1));
  }
  return negative ? "-" + out : out;
}

std::string toFixed(double value, int digits) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-Infinity" : "Infinity";
  // Digit counts outside 0…100 are clamped, not refused.
  if (digits < 0) digits = 0;
  if (digits > 100) digits = 100;
  if (std::fabs(value) >= 1e21) return jsNumberText(value);
  const bool negative = value < 0;
  const double magnitude = std::fabs(value);
  // glibc prints the exact binary value when asked for enough decimals
  // (a double below 1e21 has at most 1074 of them), so the rounding decision
  // below sees the true digits: rounding half up on them is JavaScript's rule.
  std::vector<char> buf(1200);
  // The largest integer part is 21 digits, so 21 + 1 + 1100 characters fit in the 1200-byte
  // buffer; the 1100 decimals always cover index point + 1 + digits.
  const int len = std::snprintf(buf.data(), buf.size(), "%.1100f", magnitude);
  std::string exact(buf.data(), static_cast<std::size_t>(len));
  const std::size_t point = exact.find('.');
  std::string kept = exact.substr(0, point + (digits > 0 ? 1 + digits : 0));
  // Only the first dropped digit decides: in the exact expansion, any '5' or more means the rest
  // is at least half, so this is round half up. For 1.125 with 2 digits, kept is "1.12", next is
  // '5', giving "1.13".
  const char next = exact[point + 1 + digits];
  if (next >= '5') {
    int i = static_cast<int>(kept.size()) - 1;
    for (; i >= 0; --i) {
      if (kept[i] == '.') continue;
      if (kept[i] == '9') {
        kept[i] = '0';
      } else {
        ++kept[i];
        break;
      }
    }
    if (i < 0) kept.insert(kept.begin(), '1');
  }
  // The sign is kept even when the result rounds to zero (-0.001 gives "-0.00"); -0 is not below
  // zero and prints without a sign.
  return negative ? "-" + kept : kept;
}

double jsRound(double value) {
  if (!std::isfinite(value)) return value;
  // -2.5 has floor -3 and a difference of 0.5, so it rounds up to -2.
  const double down = std::floor(value);
  // value - floor(value) is exact for every double, unlike value + 0.5.
  return value - down >= 0.5 ? down + 1 : down;
}

double jsTrunc(double value) { return std::trunc(value); }

std::string isoTimeMs(std::int64_t ms) {
  constexpr std::int64_t kDay = 86'400'000;
  // The next lines make this a floor division: -1 ms gives days -1 and rest 86399999, which prints
  // as 1969-12-31T23:59:59.999.
  std::int64_t days = ms / kDay;
  std::int64_t rest = ms % kDay;
  if (rest < 0) {
    rest += kDay;
    --days;
  }
  // Civil date from a day count (Howard Hinnant's algorithm).
  const std::int64_t z = days + 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const std::int64_t doe = z - era * 146097;
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  const std::int64_t day = doy - (153 * mp + 2) / 5 + 1;
  const std::int64_t month = mp < 10 ? mp + 3 : mp - 9;
  const std::int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);

  char yearText[16];
  // Year 10000 prints as "+010000" and year -1 as "-000001".
  if (year >= 0 && year <= 9999) {
    std::snprintf(yearText, sizeof yearText, "%04lld", static_cast<long long>(year));
  } else {
    std::snprintf(yearText, sizeof yearText, "%c%06lld", year < 0 ? '-' : '+',
                  static_cast<long long>(year < 0 ? -year : year));
  }
  char out[128];
  std::snprintf(out, sizeof out, "%s-%02lld-%02lldT%02lld:%02lld:%02lld.%03lldZ", yearText,
                static_cast<long long>(month), static_cast<long long>(day),
                static_cast<long long>(rest / 3'600'000),
                static_cast<long long>(rest / 60'000 % 60),
                static_cast<long long>(rest / 1000 % 60), static_cast<long long>(rest % 1000));
  return out;
}

// A lead byte outside the accepted ranges, or a sequence that is cut short, overlong, a surrogate
// or past U+10FFFF, counts one unit and moves on one byte, so its continuation bytes are then
// counted one each as well.
std::size_t utf16Length(std::string_view utf8) {
  std::size_t units = 0;
  std::size_t i = 0;
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(utf8[k]); };
  while (i < utf8.size()) {
    const unsigned char lead = byte(i);
    std::size_t need = 0;
    std::uint32_t cp = 0;
    if (lead < 0x80) {
      ++units;
      ++i;
      continue;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      need = 1;
      cp = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      need = 2;
      cp = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      need = 3;
      cp = lead & 0x07;
    } else {
      ++units;
      ++i;
      continue;
    }
    bool ok = true;
    for (std::size_t k = 1; k <= need; ++k) {
      if (i + k >= utf8.size() || (byte(i + k) & 0xC0) != 0x80) {
        ok = false;
        break;
      }
      cp = (cp << 6) | (byte(i + k) & 0x3F);
    }
    if (ok) {
      // A two-byte overlong form cannot occur here, because the lead range starts at 0xC2.
      const bool overlong = (need == 2 && cp < 0x800) || (need == 3 && cp < 0x10000);
      const bool invalid = (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF;
      if (overlong || invalid) ok = false;
    }
    if (!ok) {
      ++units;
      ++i;
      continue;
    }
    // Code points above U+FFFF take a surrogate pair: F0 9F 98 80 decodes to U+1F600 and counts 2.
    units += cp >= 0x10000 ? 2 : 1;
    i += need + 1;
  }
  return units;
}

}  // namespace mirel
