// Reading-statistics preferences (the settings record's `readingStats`) and
// the two export files of the statistics screen.
#pragma once

#include <array>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace mirel::settings {

inline constexpr std::array<std::string_view, 6> READING_SOURCES = {
    "paginated", "scrolled", "tts", "rsvp", "listen", "manual"};

struct ReadingStatsSettings {
  bool enabled = true;
  bool localOnly = true;
  std::int64_t dailyGoalMinutes = 20;     // 1 … 1,440
  std::int64_t annualBooksGoal = 24;      // 1 … 100,000
  std::int64_t rolloverHour = 4;          // 0 … 23
  std::int64_t weeklyGrace = 1;           // 0 … 7
  std::int64_t idleTimeoutMs = 120'000;   // 10,000 … 3,600,000
  std::int64_t pageClampMinMs = 3'000;    // 0 … 600,000
  std::int64_t pageClampMaxMs = 120'000;  // pageClampMinMs … 1,800,000
  std::int64_t sessionGapMs = 300'000;    // 30,000 … 3,600,000
  bool operator==(const ReadingStatsSettings&) const = default;
};

// DEFAULT_READING_STATS_SETTINGS is ReadingStatsSettings{}.

// Field by field: a boolean that is not a boolean and a number that is not a
// finite number take the default; numbers are truncated, then clamped, so a
// maximum page time below the minimum becomes the minimum. A value that is
// not a record gives the defaults.
ReadingStatsSettings resolveReadingStatsSettings(const nlohmann::json& value);

nlohmann::json toJson(const ReadingStatsSettings& settings);

inline constexpr std::string_view kReadingStatsJsonFile = "mirel-reading-stats.json";
inline constexpr std::string_view kReadingStatsCsvFile = "mirel-reading-stats.csv";

// { "version": 1, "sessions": [...] } with two-space indentation.
std::string readingStatsJson(const nlohmann::json& sessions);

// Header `id,bookHash,source,startedAt,endedAt,activeMs,activeMinutes,pages,
// dayKey`, then one line per session: times as ISO 8601 UTC texts,
// activeMinutes = activeMs / 60,000 with two decimals; a field holding a
// double quote, comma or line break is quoted with inner quotes doubled;
// lines joined by "\n". A missing field is an empty cell.
std::string readingStatsCsv(const nlohmann::json& sessions);

}  // namespace mirel::settings
