/*
 * Checks which reports raise the visible-change callback, and that cancellation applies only
 * between start and finish.
 */
#include "core/import_progress_board.h"

#include <gtest/gtest.h>

#include "core/error.h"

namespace mirel {
namespace {

TEST(ImportProgressBoard, RaisesTheEventOnlyForNewPhasesAndWholePercents) {
  int events = 0;
  ImportProgressBoard board([&] { ++events; });
  board.report("a", "copying", 0, 1000);
  board.report("a", "copying", 9, 1000);   // still 0 %
  board.report("a", "copying", 10, 1000);  // 1 %
  board.report("a", "indexing", 10, 1000);
  board.report("a", "indexing", 0, 0);  // nothing to do counts as done
  // The first report, the step to 1 %, the phase change and the 0/0 report read as 100 % each
  // raise one event; the 9/1000 report does not.
  EXPECT_EQ(events, 4);
  EXPECT_EQ(board.progress("a"),
            nlohmann::json({{"importId", "a"}, {"phase", "indexing"}, {"done", 0}, {"total", 0}}));
  board.finish("a");
  EXPECT_EQ(board.progress("a"), nullptr);
}

TEST(ImportProgressBoard, CancelsOnlyWhatRuns) {
  ImportProgressBoard board({});
  EXPECT_FALSE(board.cancel("a"));
  board.start("a");
  EXPECT_EQ(board.progress("a"), nullptr);  // known, not reported yet
  EXPECT_THROW(board.start("a"), Error);
  EXPECT_FALSE(board.cancelled("a"));
  EXPECT_TRUE(board.cancel("a"));
  EXPECT_TRUE(board.cancelled("a"));
  board.finish("a");
  EXPECT_FALSE(board.cancelled("a"));
  // finish erased the entry, so start accepts the id again and its cancelled flag begins false.
  board.start("a");  // the id is free again
  EXPECT_FALSE(board.cancelled("a"));
}

}  // namespace
}  // namespace mirel
