/*
 * Tests the stats store in a temporary folder. It covers storing, replacing and deleting sessions
 * by book, retrying a database that failed to open, and the session id and reading-day arithmetic.
 */
#include "core/storage/stats_store.h"

#include <gtest/gtest.h>

#include "core/error.h"
#include "core/storage/test_util.h"

namespace mirel {
namespace {

using nlohmann::json;

// The id comes only from the book, start, end, device and source, so two calls with the same book
// and start give the same id even when activeMs differs.
json session(const std::string& book, std::int64_t startedAt, std::int64_t activeMs) {
  const std::string id = readingSessionId(book, "dev", startedAt, startedAt + 1000, "paginated");
  return {{"id", id},
          {"bookHash", book},
          {"deviceId", "dev"},
          {"source", "paginated"},
          {"startedAt", startedAt},
          {"endedAt", startedAt + 1000},
          {"activeMs", activeMs},
          {"pages", 3}};
}

TEST(StatsStore, SessionsByBookAndDeletion) {
  testing::TempDir dir;
  StatsStore stats(dir.path());
  EXPECT_TRUE(stats.addSession(session("a", 1, 500)));
  EXPECT_TRUE(stats.addSession(session("a", 2, 500)));
  EXPECT_TRUE(stats.addSession(session("b", 3, 500)));
  EXPECT_TRUE(stats.addSession(session("b", 3, 700)));  // same id: replaces
  EXPECT_FALSE(stats.addSession(session("c", 4, 0)));   // no reading counted
  EXPECT_EQ(stats.allSessions().size(), 3u);
  EXPECT_EQ(stats.bookSessions("a").size(), 2u);
  EXPECT_EQ(stats.bookSessions("b")[0]["activeMs"], 700);
  EXPECT_EQ(stats.deleteBookSessions("a"), 2u);
  EXPECT_TRUE(stats.bookSessions("a").empty());
  EXPECT_EQ(stats.allSessions().size(), 1u);
  stats.clear();
  EXPECT_TRUE(stats.allSessions().empty());
}

TEST(StatsStore, FailedOpenIsRetried) {
  testing::TempDir dir;
  // A file that is not SQLite makes the first open fail. Once the file is removed, the next call
  // opens a new database instead of repeating the old failure.
  testing::writeAll(dir.path() / "mirel-stats.sqlite", "garbage, not a database file at all");
  StatsStore stats(dir.path());
  EXPECT_THROW(stats.allSessions(), Error);
  std::filesystem::remove(dir.path() / "mirel-stats.sqlite");
  EXPECT_NO_THROW(stats.allSessions());
}

TEST(StatsStore, SessionIdAndDayKey) {
  // md5("h|d|1|2|tts")
  EXPECT_EQ(readingSessionId("h", "d", 1, 2, "tts"), "1e1bcf7f7fd7be68732c2a4aac43cedd");
  struct Case {
    std::int64_t startedAt, offsetMinutes, rolloverHour, day;
  } cases[] = {
      {0, 0, 0, 0},
      {86400000, 0, 0, 1},
      {86400000 + 3 * 3600000, 0, 4, 0},  // before the 4 a.m. rollover: previous day
      {86400000 + 5 * 3600000, 0, 4, 1},
      {0, 60, 0, -1},  // negative results floor
      {86400000, -120, 4, 0},
  };
  // Take the rollover case: 86,400,000 + 10,800,000 − 14,400,000 = 82,800,000, which is under one
  // day, so day 0. With −120 minutes, 86,400,000 + 7,200,000 − 14,400,000 = 79,200,000, also day
  // 0.
  for (const auto& c : cases) {
    EXPECT_EQ(readingDayKey(c.startedAt, c.offsetMinutes, c.rolloverHour), c.day) << c.startedAt;
  }
}

}  // namespace
}  // namespace mirel
