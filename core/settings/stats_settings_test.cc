/*
 * Checks the reading-statistics resolver field by field, the exact text of both export files, and
 * the home settings rules.
 */
#include "core/settings/stats_settings.h"

#include <gtest/gtest.h>

#include "core/settings/home_settings.h"

namespace mirel::settings {
namespace {

using nlohmann::json;

TEST(ReadingStatsSettings, DefaultsForAnythingButARecord) {
  // Null, a number, a text and a list each fall back to the whole default record.
  for (const json& v : {json(), json(3), json("x"), json::array()}) {
    EXPECT_EQ(resolveReadingStatsSettings(v), ReadingStatsSettings{}) << v;
  }
  // Pins every stored key with its default value.
  EXPECT_EQ(toJson(ReadingStatsSettings{}), (json{{"enabled", true},
                                                  {"localOnly", true},
                                                  {"dailyGoalMinutes", 20},
                                                  {"annualBooksGoal", 24},
                                                  {"rolloverHour", 4},
                                                  {"weeklyGrace", 1},
                                                  {"idleTimeoutMs", 120000},
                                                  {"pageClampMinMs", 3000},
                                                  {"pageClampMaxMs", 120000},
                                                  {"sessionGapMs", 300000}}));
}

// Each case stores a single field, so all other fields keep their defaults and only the named one
// is compared.
TEST(ReadingStatsSettings, FieldRules) {
  struct Case {
    const char* field;
    json stored;
    json expected;
  } cases[] = {
      {"enabled", false, false},
      {"enabled", "false", true},
      {"localOnly", 0, true},
      {"dailyGoalMinutes", 30.9, 30},  // truncated
      {"dailyGoalMinutes", 0, 1},
      {"dailyGoalMinutes", 5000, 1440},
      {"dailyGoalMinutes", "30", 20},
      {"annualBooksGoal", 200000, 100000},
      {"annualBooksGoal", -3, 1},
      {"rolloverHour", 23.99, 23},
      {"rolloverHour", -0.5, 0},
      {"rolloverHour", 24, 23},
      {"weeklyGrace", 9, 7},
      {"idleTimeoutMs", 1, 10000},
      {"idleTimeoutMs", 1e12, 3600000},
      {"pageClampMinMs", -10, 0},
      {"pageClampMinMs", 700000, 600000},
      {"pageClampMaxMs", 2e6, 1800000},
      {"sessionGapMs", 10, 30000},
      {"sessionGapMs", nullptr, 300000},
  };
  for (const Case& c : cases) {
    // Compared through toJson so that stored and expected values can be written as JSON of any
    // type.
    const json resolved = toJson(resolveReadingStatsSettings(json{{c.field, c.stored}}));
    EXPECT_EQ(resolved[c.field], c.expected) << c.field << " " << c.stored;
  }
}

TEST(ReadingStatsSettings, MaximumPageTimeNeverBelowMinimum) {
  // A maximum below the minimum is raised to it; the minimum is not lowered.
  auto s = resolveReadingStatsSettings({{"pageClampMinMs", 50000}, {"pageClampMaxMs", 10000}});
  EXPECT_EQ(s.pageClampMinMs, 50000);
  EXPECT_EQ(s.pageClampMaxMs, 50000);
  // With no stored maximum the fallback is lifted to the stored minimum instead of the 120,000
  // default.
  s = resolveReadingStatsSettings({{"pageClampMinMs", 500000}});
  EXPECT_EQ(s.pageClampMaxMs, 500000);
}

TEST(ReadingStatsExport, JsonFile) {
  const json sessions = {{{"id", "s1"}, {"activeMs", 60000}}};
  // Keys inside a session come out sorted, activeMs before id, as nlohmann orders them; only
  // version and sessions keep their written order.
  EXPECT_EQ(readingStatsJson(sessions),
            "{\n  \"version\": 1,\n  \"sessions\": [\n    {\n      \"activeMs\": 60000,\n"
            "      \"id\": \"s1\"\n    }\n  ]\n}");
  // An empty list stays on the sessions line.
  EXPECT_EQ(readingStatsJson(json::array()), "{\n  \"version\": 1,\n  \"sessions\": []\n}");
  // Parsing the export gives the sessions back unchanged.
  EXPECT_EQ(json::parse(readingStatsJson(sessions))["sessions"], sessions);
}

TEST(ReadingStatsExport, CsvFile) {
  const json sessions = {
      {{"id", "s1"},
       {"bookHash", "ab"},
       {"source", "paginated"},
       {"startedAt", 1797393274000},
       {"endedAt", 1797393334567},
       {"activeMs", 60300},  // 1.005 minutes: JavaScript prints 1.00
       {"pages", 3},
       {"dayKey", "2026-12-16"}},
      {{"id", "a,\"b\""}, {"bookHash", "line\nbreak"}, {"activeMs", 67500}, {"pages", 0}},
  };
  EXPECT_EQ(readingStatsCsv(sessions),
            "id,bookHash,source,startedAt,endedAt,activeMs,activeMinutes,pages,dayKey\n"
            "s1,ab,paginated,2026-12-16T03:54:34.000Z,2026-12-16T03:55:34.567Z,60300,1.00,3,"
            "2026-12-16\n"
            "\"a,\"\"b\"\"\",\"line\nbreak\",,,,67500,1.13,0,");
  // With no sessions only the header remains, without a trailing line break.
  EXPECT_EQ(readingStatsCsv(json::array()),
            "id,bookHash,source,startedAt,endedAt,activeMs,activeMinutes,pages,dayKey");
}

TEST(HomeSettings, Rules) {
  EXPECT_EQ(resolveHomeSettings(json()), HomeSettings{});
  // hiddenBlocks loses the empty text, the number and the repeated "a"; blockOrder given as a text
  // becomes empty; "list" is not kept as a shelf layout.
  const HomeSettings s = resolveHomeSettings({{"hiddenBlocks", {"a", "", "a", 3, "b"}},
                                              {"blockOrder", "x"},
                                              {"filterLanguages", {"en", "en"}},
                                              {"density", "compact"},
                                              {"shelfLayout", "list"},
                                              {"coverFit", "fit"},
                                              {"columns", 4.5}});
  EXPECT_EQ(s.hiddenBlocks, (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(s.blockOrder.empty());
  EXPECT_EQ(s.filterLanguages, std::vector<std::string>{"en"});
  EXPECT_EQ(s.density, "compact");
  EXPECT_EQ(s.shelfLayout, "carousel");
  EXPECT_EQ(s.coverFit, "fit");
  // 4.5 columns round to 5, unlike the truncation of the reading-statistics numbers.
  EXPECT_EQ(s.columns, 5);
  struct Case {
    json columns;
    std::int64_t expected;
  } cases[] = {{0, 0}, {1, 3}, {13, 12}, {-4, 3}, {"6", 0}, {7, 7}};
  for (const Case& c : cases) {
    EXPECT_EQ(resolveHomeSettings({{"columns", c.columns}}).columns, c.expected) << c.columns;
  }
}

}  // namespace
}  // namespace mirel::settings
