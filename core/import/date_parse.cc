/*
 * Turns date text into milliseconds since the Unix epoch, bounded to the ECMAScript time-value
 * range, accepting the shapes browsers read. parseDateToEpochMs trims the text and takes a bare
 * four-digit year directly. Otherwise it tries a strict ISO grammar, then falls back to a
 * tokenizing parser for month names, slashes, clock times, AM/PM and zone words. Both parsers
 * build a UTC value with utcMs, subtract an explicit offset or send an unzoned wall-clock time
 * through the system's local zone, and finish with checked.
 */
#include "core/import/date_parse.h"

#include <cctype>
#include <ctime>
#include <string>
#include <vector>

#include "core/base/ascii.h"
#include "core/import/book_formats.h"

namespace mirel::importer {
namespace {

constexpr std::int64_t kMsPerDay = 86400000;
// ECMAScript time values are limited to ±8.64e15 ms.
constexpr std::int64_t kMaxTime = 8640000000000000;

// Counts days from 1970-01-01 to a proleptic Gregorian date of either sign. Years start in March
// so the leap day falls last, and 400-year eras of 146097 days keep division exact for negative
// years. E.g. (1970, 1, 1): y becomes 1969, era 4, yoe 369, doy 306, doe 135080, and 4 × 146097 +
// 135080 − 719468 = 0.
std::int64_t daysFromCivil(std::int64_t y, int m, int d) {
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t yoe = y - era * 400;
  const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

// Requires m in 1..12, since it indexes the table with m − 1.
int daysInMonth(std::int64_t y, int m) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  return m == 2 && leap ? 29 : kDays[m - 1];
}

// Years past this lie far outside the time-value range whatever the day and
// zone; refusing them first keeps the millisecond arithmetic inside int64.
constexpr std::int64_t kMaxYear = 300000;

// Both bounds are inclusive.
std::optional<std::int64_t> checked(std::int64_t value) {
  if (value > kMaxTime || value < -kMaxTime) return std::nullopt;
  return value;
}

// The offset of local time from UTC at a given local wall-clock time, in ms.
std::int64_t localToUtc(std::int64_t localMs) {
  // Reads the wall-clock value as if it were UTC, breaks that instant down both in UTC and
  // locally, and subtracts the difference. E.g. one hour ahead of UTC, 10:00 shows 11:00 local and
  // 10:00 UTC, an offset of 3600 s, giving 09:00 UTC.
  const std::int64_t guess = localMs / 1000;
  std::time_t t = static_cast<std::time_t>(guess);
  std::tm utc{};
  std::tm local{};
  gmtime_r(&t, &utc);
  localtime_r(&t, &local);
  const std::int64_t offsetSeconds =
      (daysFromCivil(local.tm_year + 1900LL, local.tm_mon + 1, local.tm_mday) -
       daysFromCivil(utc.tm_year + 1900LL, utc.tm_mon + 1, utc.tm_mday)) *
          86400 +
      (local.tm_hour - utc.tm_hour) * 3600 + (local.tm_min - utc.tm_min) * 60 +
      (local.tm_sec - utc.tm_sec);
  return localMs - offsetSeconds * 1000;
}

// Succeeds only for exactly n ASCII digits inside the string; on failure out is left as it was.
bool digitsAt(std::string_view s, std::size_t at, std::size_t n, int& out) {
  if (at + n > s.size()) return false;
  int v = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const char c = s[at + i];
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  out = v;
  return true;
}

// YYYY[-MM[-DD]][THH:mm[:ss[.sss]][Z|±HH:mm]] and ±YYYYYY years.
std::optional<std::int64_t> parseIso(std::string_view s) {
  // A leading sign demands exactly six digits and refuses minus zero; otherwise exactly four
  // digits.
  std::size_t at = 0;
  std::int64_t year = 0;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    int y6 = 0;
    if (!digitsAt(s, 1, 6, y6)) return std::nullopt;
    if (s[0] == '-' && y6 == 0) return std::nullopt;
    year = s[0] == '-' ? -y6 : y6;
    at = 7;
  } else {
    int y4 = 0;
    if (!digitsAt(s, 0, 4, y4)) return std::nullopt;
    year = y4;
    at = 4;
  }
  int month = 1, day = 1, hour = 0, minute = 0, second = 0, ms = 0;
  if (at < s.size() && s[at] == '-') {
    if (!digitsAt(s, at + 1, 2, month)) return std::nullopt;
    at += 3;
    if (at < s.size() && s[at] == '-') {
      if (!digitsAt(s, at + 1, 2, day)) return std::nullopt;
      at += 3;
    }
  }
  // Month and day default to 1, so "2021" and "2021-03" are checked as the first day.
  if (month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month)) return std::nullopt;
  bool hasTime = false;
  std::optional<std::int64_t> offsetMinutes;
  if (at < s.size() && (s[at] == 'T' || s[at] == 't')) {
    hasTime = true;
    if (!digitsAt(s, at + 1, 2, hour) || at + 3 >= s.size() || s[at + 3] != ':' ||
        !digitsAt(s, at + 4, 2, minute)) {
      return std::nullopt;
    }
    at += 6;
    if (at < s.size() && s[at] == ':') {
      if (!digitsAt(s, at + 1, 2, second)) return std::nullopt;
      at += 3;
      if (at < s.size() && s[at] == '.') {
        // Any number of fraction digits is accepted, but only the first three count, padded to
        // milliseconds: ".5" gives 500, ".12345" gives 123.
        std::size_t n = 0;
        int frac = 0;
        while (at + 1 + n < s.size() && s[at + 1 + n] >= '0' && s[at + 1 + n] <= '9') {
          if (n < 3) frac = frac * 10 + (s[at + 1 + n] - '0');
          ++n;
        }
        if (n == 0) return std::nullopt;
        for (std::size_t k = n; k < 3; ++k) frac *= 10;
        ms = frac;
        at += 1 + n;
      }
    }
    if (hour > 24 || minute > 59 || second > 59) return std::nullopt;
    // Hour 24 is allowed only as 24:00:00.000.
    if (hour == 24 && (minute || second || ms)) return std::nullopt;
    if (at < s.size() && (s[at] == 'Z' || s[at] == 'z')) {
      offsetMinutes = 0;
      ++at;
    } else if (at < s.size() && (s[at] == '+' || s[at] == '-')) {
      int oh = 0, om = 0;
      if (!digitsAt(s, at + 1, 2, oh) || at + 3 >= s.size() || s[at + 3] != ':' ||
          !digitsAt(s, at + 4, 2, om) || oh > 23 || om > 59) {
        return std::nullopt;
      }
      // An explicit offset must be ±HH:mm with the colon; "+0100" fails here and is left to the
      // legacy parser.
      offsetMinutes = (s[at] == '-' ? -1 : 1) * (oh * 60 + om);
      at += 6;
    }
  }
  if (at != s.size()) return std::nullopt;
  std::int64_t value = utcMs(year, month, day, hour, minute, second, ms);
  // A date with no time stays UTC; a time with no zone is local wall-clock time.
  if (offsetMinutes) {
    value -= *offsetMinutes * 60000;
  } else if (hasTime) {
    value = localToUtc(value);
  }
  return checked(value);
}

struct Token {
  enum Kind { Number, Word, Sign, Colon, Slash, Dot } kind;
  std::string text;
  // number keeps at most the first nine digits, so it cannot overflow, while digits records the
  // full length used to tell years from days.
  std::int64_t number = 0;
  int digits = 0;
};

int monthFromWord(const std::string& w) {
  static constexpr const char* kMonths[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                            "jul", "aug", "sep", "oct", "nov", "dec"};
  // Matches the first three letters only, so "mar", "march" and "marzo" all give 3; shorter words
  // give 0.
  if (w.size() < 3) return 0;
  for (int i = 0; i < 12; ++i) {
    if (w.compare(0, 3, kMonths[i]) == 0) return i + 1;
  }
  return 0;
}

bool isWeekday(const std::string& w) {
  static constexpr const char* kDays[] = {"sun", "mon", "tue", "wed", "thu", "fri", "sat"};
  if (w.size() < 3) return false;
  for (auto d : kDays) {
    if (w.compare(0, 3, d) == 0) return true;
  }
  return false;
}

// The forms browsers accept beyond ISO: month names, slashes, clock times,
// AM/PM and UTC/GMT/Z with numeric offsets. Anything else is unreadable.
std::optional<std::int64_t> parseLegacy(std::string_view s) {
  // A signed year is the extended ISO form only; it failed there.
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) return std::nullopt;
  std::vector<Token> tokens;
  for (std::size_t i = 0; i < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c >= '0' && c <= '9') {
      std::size_t j = i;
      std::int64_t v = 0;
      while (j < s.size() && s[j] >= '0' && s[j] <= '9') {
        if (j - i < 9) v = v * 10 + (s[j] - '0');
        ++j;
      }
      tokens.push_back({Token::Number, std::string(s.substr(i, j - i)), v, int(j - i)});
      i = j;
    } else if (std::isalpha(c)) {
      std::size_t j = i;
      while (j < s.size() && std::isalpha(static_cast<unsigned char>(s[j]))) ++j;
      tokens.push_back({Token::Word, asciiLower(s.substr(i, j - i))});
      i = j;
    } else if (c == '+' || c == '-') {
      tokens.push_back({Token::Sign, std::string(1, char(c))});
      ++i;
    } else if (c == ':') {
      tokens.push_back({Token::Colon, ":"});
      ++i;
    } else if (c == '/') {
      tokens.push_back({Token::Slash, "/"});
      ++i;
    } else if (c == '.') {
      tokens.push_back({Token::Dot, "."});
      ++i;
    } else if (c == ' ' || c == ',' || c == '\t' || c == '(' || c == ')') {
      // An unclosed parenthesis swallows the rest of the text.
      if (c == '(') {  // a parenthesised comment, as in "GMT+0100 (CET)"
        while (i < s.size() && s[i] != ')') ++i;
      }
      ++i;
    } else {
      return std::nullopt;
    }
  }

  std::vector<std::int64_t> dateNumbers;
  std::vector<int> dateDigits;
  int month = 0, hour = -1, minute = 0, second = 0, ms = 0;
  bool pm = false, am = false;
  std::optional<std::int64_t> offsetMinutes;
  bool sawSign = false;
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    const Token& t = tokens[i];
    if (t.kind == Token::Word) {
      if (t.text == "am") {
        am = true;
      } else if (t.text == "pm") {
        pm = true;
      } else if (t.text == "z" || t.text == "utc" || t.text == "gmt" || t.text == "ut") {
        // A zone word means UTC unless a numeric offset was already read, which value_or keeps.
        offsetMinutes = offsetMinutes.value_or(0);
      } else if (t.text == "t" && !dateNumbers.empty()) {
        // "2021-03-04T10:00" in a non-ISO shape
      } else if (int m = monthFromWord(t.text); m && !month) {
        month = m;
      } else if (isWeekday(t.text)) {
      } else {
        return std::nullopt;
      }
    } else if (t.kind == Token::Number && i + 2 < tokens.size() &&
               tokens[i + 1].kind == Token::Colon && tokens[i + 2].kind == Token::Number &&
               hour < 0) {
      // Only the first Number:Number pair becomes the clock time; a later colon reaches no branch
      // and fails the parse.
      hour = static_cast<int>(t.number);
      minute = static_cast<int>(tokens[i + 2].number);
      i += 2;
      if (i + 2 < tokens.size() && tokens[i + 1].kind == Token::Colon &&
          tokens[i + 2].kind == Token::Number) {
        second = static_cast<int>(tokens[i + 2].number);
        i += 2;
        if (i + 2 < tokens.size() && tokens[i + 1].kind == Token::Dot &&
            tokens[i + 2].kind == Token::Number) {
          std::string frac = tokens[i + 2].text.substr(0, 3);
          while (frac.size() < 3) frac += '0';
          ms = std::stoi(frac);
          i += 2;
        }
      }
    } else if (t.kind == Token::Sign && hour >= 0 && i + 1 < tokens.size() &&
               tokens[i + 1].kind == Token::Number) {
      // A numeric offset after the time: +hhmm, +hh:mm or +hh.
      const Token& n = tokens[i + 1];
      std::int64_t minutes = 0;
      // Reads +hh:mm, +hh when two digits or fewer, and otherwise hhmm: "+0530" gives 5 × 60 + 30
      // = 330 minutes.
      if (i + 3 < tokens.size() && tokens[i + 2].kind == Token::Colon &&
          tokens[i + 3].kind == Token::Number) {
        minutes = n.number * 60 + tokens[i + 3].number;
        i += 3;
      } else if (n.digits <= 2) {
        minutes = n.number * 60;
        i += 1;
      } else {
        minutes = (n.number / 100) * 60 + n.number % 100;
        i += 1;
      }
      offsetMinutes = (t.text == "-" ? -1 : 1) * minutes;
    } else if (t.kind == Token::Number) {
      dateNumbers.push_back(t.number);
      dateDigits.push_back(t.digits);
    } else if (t.kind == Token::Sign) {
      // Signs before the clock time act as date separators, as in 2021-03-04; after it, a sign
      // that is not an offset fails if any sign came earlier.
      if (sawSign && hour >= 0) return std::nullopt;
      sawSign = true;
    } else if (t.kind == Token::Slash || t.kind == Token::Dot) {
    } else {
      return std::nullopt;
    }
  }

  std::int64_t year = 0;
  int yearDigits = 4;
  int day = 1;
  if (month) {
    // "March 3, 2021", "3 March 2021", "March 2021".
    if (dateNumbers.size() == 2) {
      // With a month name, a first number of three or more digits is the year ("2021 March 3");
      // otherwise it is the day and the second number the year ("March 3, 2021"). A single number
      // is a year on the first of the month.
      if (dateDigits[0] >= 3) {
        year = dateNumbers[0];
        yearDigits = dateDigits[0];
        day = static_cast<int>(dateNumbers[1]);
      } else {
        day = static_cast<int>(dateNumbers[0]);
        year = dateNumbers[1];
        yearDigits = dateDigits[1];
      }
    } else if (dateNumbers.size() == 1) {
      year = dateNumbers[0];
      yearDigits = dateDigits[0];
    } else {
      return std::nullopt;
    }
  } else if (dateNumbers.size() == 3) {
    if (dateDigits[0] >= 3) {  // 2021/03/04, 2021-3-4
      year = dateNumbers[0];
      yearDigits = dateDigits[0];
      month = static_cast<int>(dateNumbers[1]);
      day = static_cast<int>(dateNumbers[2]);
    } else {  // 03/04/2021 is month/day/year
      month = static_cast<int>(dateNumbers[0]);
      day = static_cast<int>(dateNumbers[1]);
      year = dateNumbers[2];
      yearDigits = dateDigits[2];
    }
  } else if (dateNumbers.size() == 2 && dateDigits[0] >= 3) {
    year = dateNumbers[0];
    month = static_cast<int>(dateNumbers[1]);
  } else {
    return std::nullopt;
  }
  // One- or two-digit years below 50 land in the 2000s and the rest in the 1900s: "3/4/21" is
  // 2021, "3/4/99" is 1999.
  if (yearDigits <= 2) year += year < 50 ? 2000 : 1900;
  // Checked before utcMs so the millisecond arithmetic stays inside int64.
  if (year > kMaxYear) return std::nullopt;
  if (month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month)) return std::nullopt;
  if (hour < 0) hour = 0;
  // "12 pm" stays 12 and "12 am" becomes 0; "pm" with no clock time turns midnight into noon.
  if (pm && hour < 12) hour += 12;
  if (am && hour == 12) hour = 0;
  if (hour > 24 || minute > 59 || second > 59) return std::nullopt;
  std::int64_t value = utcMs(year, month, day, hour, minute, second, ms);
  if (offsetMinutes) {
    value -= *offsetMinutes * 60000;
  } else {
    // Without a zone even a date-only legacy text is local time, unlike the ISO path.
    value = localToUtc(value);
  }
  return checked(value);
}

}  // namespace

std::int64_t utcMs(std::int64_t year, int month, int day, int hour, int minute, int second,
                   int ms) {
  // Whole days in milliseconds plus the clock fields; there is no range check here, so callers
  // validate first.
  return daysFromCivil(year, month, day) * kMsPerDay + hour * 3600000LL + minute * 60000LL +
         second * 1000LL + ms;
}

std::optional<std::int64_t> parseDateToEpochMs(std::string_view text) {
  const std::string trimmed = trimWhite(text);
  if (trimmed.empty()) return std::nullopt;
  // A bare four-digit year is January 1 of that year, built directly with no local-time
  // conversion.
  if (trimmed.size() == 4 && trimmed.find_first_not_of("0123456789") == std::string::npos) {
    return utcMs(std::stoi(trimmed), 1, 1);
  }
  // ISO goes first, so its date-only-as-UTC rule wins over the legacy reading of the same text.
  if (auto iso = parseIso(trimmed)) return iso;
  return parseLegacy(trimmed);
}

}  // namespace mirel::importer
