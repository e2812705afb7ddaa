/*
 * Reads the reading-statistics preferences out of loosely typed JSON, writes them back, and turns
 * a list of stored sessions into the two export texts. resolveReadingStatsSettings runs each field
 * through two small readers that fall back to the default on a wrong type. The JSON export builds
 * its outer object by hand around nlohmann's dump of the list, and the CSV export converts each
 * session field to a cell text before quoting it.
 */
#include "core/settings/stats_settings.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/base/js_semantics.h"

namespace mirel::settings {

using nlohmann::json;

namespace {

// Only a JSON boolean counts; 0, 1 or the text "false" give the fallback.
bool boolField(const json& value, const char* name, bool fallback) {
  auto it = value.find(name);
  return it != value.end() && it->is_boolean() ? it->get<bool>() : fallback;
}

// Any JSON number is read as a double, truncated toward zero and then clamped, so 30.9 gives 30
// and 5000 with bounds 1 … 1,440 gives 1,440; the fallback itself is returned unclamped.
std::int64_t intField(const json& value, const char* name, std::int64_t fallback, std::int64_t lo,
                      std::int64_t hi) {
  auto it = value.find(name);
  if (it == value.end() || !it->is_number()) return fallback;
  const double v = it->get<double>();
  if (!std::isfinite(v)) return fallback;
  const double t = std::clamp(jsTrunc(v), static_cast<double>(lo), static_cast<double>(hi));
  return static_cast<std::int64_t>(t);
}

}  // namespace

ReadingStatsSettings resolveReadingStatsSettings(const json& value) {
  ReadingStatsSettings d;
  if (!value.is_object()) return d;
  // Fields are resolved into a fresh record while d keeps the defaults to fall back on.
  ReadingStatsSettings s;
  s.enabled = boolField(value, "enabled", d.enabled);
  s.localOnly = boolField(value, "localOnly", d.localOnly);
  s.dailyGoalMinutes = intField(value, "dailyGoalMinutes", d.dailyGoalMinutes, 1, 1440);
  s.annualBooksGoal = intField(value, "annualBooksGoal", d.annualBooksGoal, 1, 100'000);
  s.rolloverHour = intField(value, "rolloverHour", d.rolloverHour, 0, 23);
  s.weeklyGrace = intField(value, "weeklyGrace", d.weeklyGrace, 0, 7);
  s.idleTimeoutMs = intField(value, "idleTimeoutMs", d.idleTimeoutMs, 10'000, 3'600'000);
  // Must be resolved before the maximum, which reads it as both fallback and lower bound: a stored
  // 50,000 minimum with a 10,000 maximum lifts the maximum to 50,000.
  s.pageClampMinMs = intField(value, "pageClampMinMs", d.pageClampMinMs, 0, 600'000);
  // A missing maximum must not undercut a stored minimum above its default.
  s.pageClampMaxMs = intField(value, "pageClampMaxMs", std::max(d.pageClampMaxMs, s.pageClampMinMs),
                              s.pageClampMinMs, 1'800'000);
  s.sessionGapMs = intField(value, "sessionGapMs", d.sessionGapMs, 30'000, 3'600'000);
  return s;
}

json toJson(const ReadingStatsSettings& s) {
  return {{"enabled", s.enabled},
          {"localOnly", s.localOnly},
          {"dailyGoalMinutes", s.dailyGoalMinutes},
          {"annualBooksGoal", s.annualBooksGoal},
          {"rolloverHour", s.rolloverHour},
          {"weeklyGrace", s.weeklyGrace},
          {"idleTimeoutMs", s.idleTimeoutMs},
          {"pageClampMinMs", s.pageClampMinMs},
          {"pageClampMaxMs", s.pageClampMaxMs},
          {"sessionGapMs", s.sessionGapMs}};
}

std::string readingStatsJson(const json& sessions) {
  json doc = json::object();
  doc["version"] = 1;
  // Entries are not checked; anything other than an array becomes an empty list.
  doc["sessions"] = sessions.is_array() ? sessions : json::array();
  // Written by hand so that "version" comes first as in the interface's
  // files; nlohmann would sort the keys.
  std::string body = doc["sessions"].dump(2);
  std::string indented;
  for (char c : body) {
    indented.push_back(c);
    if (c == '\n') indented += "  ";
  }
  return "{\n  \"version\": 1,\n  \"sessions\": " + indented + "\n}";
}

namespace {

// Strings go in without JSON quotes, null (and so a missing field) as an empty cell, numbers,
// lists and records as their JSON text.
std::string cellText(const json& v) {
  if (v.is_null()) return "";
  if (v.is_string()) return v.get<std::string>();
  if (v.is_boolean()) return v.get<bool>() ? "true" : "false";
  return v.dump();
}

// Finite milliseconds are truncated to an integer and formatted by isoTimeMs; anything else, a
// missing field included, is an empty cell.
std::string timeCell(const json& v) {
  if (!v.is_number() || !std::isfinite(v.get<double>())) return "";
  return isoTimeMs(static_cast<std::int64_t>(jsTrunc(v.get<double>())));
}

// Only a double quote, comma, CR or LF triggers quoting; the text is then wrapped and each inner
// quote doubled, so a,"b" becomes "a,""b""".
std::string csvField(const std::string& text) {
  if (text.find_first_of("\",\n\r") == std::string::npos) return text;
  std::string out = "\"";
  for (char c : text) {
    if (c == '"') out.push_back('"');
    out.push_back(c);
  }
  out.push_back('"');
  return out;
}

}  // namespace

// The header has no line break after it and every row is prefixed with one, so the text never ends
// in a break; entries that are not records produce no row.
std::string readingStatsCsv(const json& sessions) {
  static const std::vector<std::string> columns = {
      "id",       "bookHash",      "source", "startedAt", "endedAt",
      "activeMs", "activeMinutes", "pages",  "dayKey"};
  std::string out;
  for (std::size_t i = 0; i < columns.size(); ++i) out += (i ? "," : "") + columns[i];
  if (!sessions.is_array()) return out;
  for (const json& s : sessions) {
    if (!s.is_object()) continue;
    const auto field = [&](const char* name) {
      auto it = s.find(name);
      return it == s.end() ? json() : *it;
    };
    const json activeMs = field("activeMs");
    // Empty when activeMs is missing or not a number; otherwise two decimals, 67,500 ms giving
    // 1.13.
    const std::string minutes =
        activeMs.is_number() ? toFixed(activeMs.get<double>() / 60'000, 2) : "";
    const std::vector<std::string> cells = {cellText(field("id")),
                                            cellText(field("bookHash")),
                                            cellText(field("source")),
                                            timeCell(field("startedAt")),
                                            timeCell(field("endedAt")),
                                            cellText(activeMs),
                                            minutes,
                                            cellText(field("pages")),
                                            cellText(field("dayKey"))};
    out += '\n';
    for (std::size_t i = 0; i < cells.size(); ++i) out += (i ? "," : "") + csvField(cells[i]);
  }
  return out;
}

}  // namespace mirel::settings
