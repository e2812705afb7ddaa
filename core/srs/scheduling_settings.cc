/*
 * Turns any stored or sent JSON into a valid scheduling settings record, and derives from that
 * record the grading options and the session limits. Each number goes through toJsNumber, which
 * follows JavaScript's Number() and uses textToNumber for text. snap then picks the nearest
 * allowed option, falling back to the default for values that are not finite.
 */
#include "core/srs/scheduling_settings.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

#include "core/base/ascii.h"

namespace mirel::srs {
namespace {

using nlohmann::json;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

bool isJsSpace(unsigned char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// JavaScript's StringToNumber for the texts a stored setting can hold: white
// space around, "" is 0, decimal with exponent, "Infinity", 0x/0o/0b integers.
double textToNumber(const std::string& text) {
  std::size_t b = 0;
  std::size_t e = text.size();
  while (b < e && isJsSpace(static_cast<unsigned char>(text[b]))) ++b;
  while (e > b && isJsSpace(static_cast<unsigned char>(text[e - 1]))) --e;
  const std::string t = text.substr(b, e - b);
  // After trimming, empty or all-space text is 0, as in JavaScript.
  if (t.empty()) return 0;

  // A prefix needs at least one digit after it, so "0x" alone falls through to the decimal path
  // and fails on the 'x'. Signed text never enters this branch, which makes "-0x10" NaN.
  if (t.size() > 2 && t[0] == '0') {
    const char p = asciiLower(t[1]);
    const int base = p == 'x' ? 16 : p == 'o' ? 8 : p == 'b' ? 2 : 0;
    if (base != 0) {
      double v = 0;
      for (std::size_t i = 2; i < t.size(); ++i) {
        const char c = asciiLower(t[i]);
        // Letters past 'f' and any other character get 99, which is above every base, so they make
        // the whole text NaN. A digit at or above the base does the same, such as '8' in base 8.
        // For example, "0x1f" gives 1 * 16 + 15 = 31.
        const int digit = std::isdigit(static_cast<unsigned char>(c)) ? c - '0'
                          : (c >= 'a' && c <= 'f')                    ? c - 'a' + 10
                                                                      : 99;
        if (digit >= base) return kNaN;
        v = v * base + digit;
      }
      return v;
    }
  }

  std::size_t i = 0;
  bool negative = false;
  // A single sign is allowed. It applies to Infinity and to decimal forms, but not to the prefixed
  // integers handled above.
  if (t[i] == '+' || t[i] == '-') negative = t[i++] == '-';
  if (t.compare(i, std::string::npos, "Infinity") == 0) {
    return negative ? -std::numeric_limits<double>::infinity()
                    : std::numeric_limits<double>::infinity();
  }
  // Only the decimal literal grammar: strtod alone would also take "nan", "inf" and hex floats.
  std::size_t j = i;
  std::size_t digits = 0;
  while (j < t.size() && std::isdigit(static_cast<unsigned char>(t[j]))) ++j, ++digits;
  if (j < t.size() && t[j] == '.') {
    ++j;
    while (j < t.size() && std::isdigit(static_cast<unsigned char>(t[j]))) ++j, ++digits;
  }
  // A digit is needed before or after the point: "." and "+" give NaN, while "5." and ".5" pass.
  if (digits == 0) return kNaN;
  if (j < t.size() && (t[j] == 'e' || t[j] == 'E')) {
    std::size_t k = j + 1;
    if (k < t.size() && (t[k] == '+' || t[k] == '-')) ++k;
    const std::size_t expStart = k;
    while (k < t.size() && std::isdigit(static_cast<unsigned char>(t[k]))) ++k;
    // An exponent marker needs digits after it, so "1e" and "1e+" give NaN.
    if (k == expStart) return kNaN;
    j = k;
  }
  if (j != t.size()) return kNaN;
  // By this point the whole text has matched the decimal grammar, so strtod parses exactly this
  // span, sign included.
  return std::strtod(t.c_str(), nullptr);
}

// JavaScript's Number(value); a missing field (undefined) is NaN.
double toJsNumber(const json* value) {
  // A null pointer stands for a missing field.
  if (value == nullptr) return kNaN;
  switch (value->type()) {
    case json::value_t::null:
      return 0;
    case json::value_t::boolean:
      return value->get<bool>() ? 1 : 0;
    case json::value_t::number_integer:
    case json::value_t::number_unsigned:
    case json::value_t::number_float:
      return value->get<double>();
    case json::value_t::string:
      return textToNumber(value->get<std::string>());
    case json::value_t::array:
      // Number([]) is 0 and Number([x]) is Number(String(x)); longer lists join with ",".
      if (value->empty()) return 0;
      if (value->size() == 1) {
        const json& only = (*value)[0];
        // [null] and [[]] give 0, because their text form is empty, just as for an empty list.
        if (only.is_null() || (only.is_array() && only.empty())) return 0;
        if (only.is_boolean()) return kNaN;  // "true" / "false"
        // A single number, text or nested list converts as that element would: ["5"] is 5 and
        // [[5]] is 5.
        if (only.is_number() || only.is_string() || only.is_array()) return toJsNumber(&only);
      }
      // A longer list joins into text with a comma, which is never a number; for example [1,2]
      // becomes "1,2". A lone object also gives NaN.
      return kNaN;
    default:
      return kNaN;
  }
}

// Returns the option nearest to the field's numeric value. best starts at the fallback and only a
// strictly nearer option replaces it. So a tie with the fallback keeps the fallback, and any other
// tie keeps the earlier option: 25 with default 20 stays 20, and 40 gives 30 rather than 50.
template <typename T, std::size_t N>
T snap(const json& settings, const char* field, T fallback, const std::array<T, N>& options) {
  auto it = settings.find(field);
  const double x = toJsNumber(it == settings.end() ? nullptr : &*it);
  // Missing, unconvertible and infinite values take the default instead of snapping to the end
  // option.
  if (!std::isfinite(x)) return fallback;
  T best = fallback;
  for (T option : options) {
    if (std::fabs(static_cast<double>(option) - x) < std::fabs(static_cast<double>(best) - x)) {
      best = option;
    }
  }
  return best;
}

}  // namespace

SchedulingSettings normalizeScheduling(const json& value) {
  SchedulingSettings out = DEFAULT_SCHEDULING;
  if (!value.is_object()) return out;
  auto engine = value.find("engine");
  // Only the exact text "sm2" picks SM-2. Any other value gives FSRS, including a missing one,
  // other capitalisation or a number.
  out.engine =
      engine != value.end() && engine->is_string() && *engine == "sm2" ? Engine::Sm2 : Engine::Fsrs;
  out.newPerDay = snap(value, "newPerDay", DEFAULT_SCHEDULING.newPerDay, NEW_PER_DAY_OPTIONS);
  out.maxReviews = snap(value, "maxReviews", DEFAULT_SCHEDULING.maxReviews, MAX_REVIEWS_OPTIONS);
  out.desiredRetention =
      snap(value, "desiredRetention", DEFAULT_SCHEDULING.desiredRetention, RETENTION_OPTIONS);
  return out;
}

json schedulingSettingsToJson(const SchedulingSettings& s) {
  return {{"engine", s.engine == Engine::Sm2 ? "sm2" : "fsrs"},
          {"newPerDay", s.newPerDay},
          {"maxReviews", s.maxReviews},
          {"desiredRetention", s.desiredRetention}};
}

FsrsParams schedulingParams(const SchedulingSettings& settings) {
  FsrsParams params = DEFAULT_FSRS_PARAMS;
  // Only the retention changes; the weights stay at their defaults.
  params.requestRetention = settings.desiredRetention;
  return params;
}

ReviewOptions reviewOptions(const SchedulingSettings& settings) {
  // The SM-2 path does not read FSRS parameters, so the defaults are carried and the stored
  // retention does not reach them.
  if (settings.engine == Engine::Sm2) return {Engine::Sm2, DEFAULT_FSRS_PARAMS};
  return {Engine::Fsrs, schedulingParams(settings)};
}

QueueLimits queueLimits(const SchedulingSettings& settings) {
  // The counts are copied as they stand, without snapping them again.
  return {settings.newPerDay, settings.maxReviews};
}

}  // namespace mirel::srs
