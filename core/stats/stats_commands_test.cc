/*
 * Checks the stats commands end to end through a registry over a store in a temporary folder.
 */
#include "core/stats/stats_commands.h"

#include <gtest/gtest.h>

#include "core/command_test_support.h"
#include "core/error.h"
#include "core/storage/test_util.h"

namespace mirel::stats {
namespace {

using nlohmann::json;

class StatsCommandsTest : public CommandsTest {
 protected:
  StatsCommandsTest() : storage(dir.path()) { registerStatsCommands(registry_, storage); }

  testing::TempDir dir;
  Storage storage;
};

TEST_F(StatsCommandsTest, Sessions) {
  // A number where an object is declared is rejected with invalid_argument.
  EXPECT_EQ(errorCode("stats.addSession", {{"session", 5}}), kInvalidArgument);
  json session = {{"id", "s1"}, {"bookHash", "h"}, {"activeMs", 10}};
  EXPECT_EQ(run("stats.addSession", {{"session", session}}), true);
  // The stored record comes back unchanged, wrapped in an array.
  EXPECT_EQ(run("stats.bookSessions", {{"hash", "h"}}), json::array({session}));
  EXPECT_EQ(run("stats.deleteBookSessions", {{"hash", "h"}}), 1);
}

}  // namespace
}  // namespace mirel::stats
