#include "core/srs/srs_commands.h"

#include <gtest/gtest.h>

#include <string>

#include "core/command_test_support.h"
#include "core/error.h"

namespace mirel::srs {
namespace {

using nlohmann::json;

constexpr std::int64_t kNow = 1'700'000'000'000;
constexpr std::int64_t kDay = 86'400'000;

class SrsCommands : public CommandsTest {
 protected:
  SrsCommands() { registerSrsCommands(registry_); }
};

TEST_F(SrsCommands, CreateScheduleAndPreview) {
  const json fresh = run("srs.createCard", {{"now", kNow}});
  EXPECT_EQ(fresh, json({{"state", "new"},
                         {"stability", 0.0},
                         {"difficulty", 0.0},
                         {"due", kNow},
                         {"lastReview", nullptr},
                         {"reps", 0},
                         {"lapses", 0}}));

  const json r = run("srs.schedule", {{"card", fresh}, {"rating", 3}, {"now", kNow}});
  EXPECT_EQ(r["card"]["state"], "review");
  EXPECT_DOUBLE_EQ(r["card"]["stability"].get<double>(), 3.173);
  EXPECT_EQ(r["card"]["due"], kNow + 3 * kDay);
  EXPECT_EQ(r["log"], json({{"rating", 3},
                            {"reviewedAt", kNow},
                            {"state", "new"},
                            {"retrievability", 0.0},
                            {"elapsedDays", 0.0},
                            {"scheduledDays", 3}}));

  EXPECT_EQ(run("srs.previewIntervals", {{"card", fresh}, {"now", kNow}}),
            json({{"1", 0}, {"2", 1}, {"3", 3}, {"4", 16}}));
  EXPECT_EQ(run("srs.previewIntervals",
                {{"card", fresh}, {"now", kNow}, {"params", {{"requestRetention", 0.85}}}})["3"],
            5);
  EXPECT_EQ(run("srs.previewSm2Intervals", {{"now", kNow}}),
            json({{"1", 0}, {"2", 1}, {"3", 1}, {"4", 1}}));
  const json sm2 =
      run("srs.scheduleSm2",
          {{"sm2", {{"ease", 2.5}, {"interval", 6}, {"reps", 2}}}, {"rating", 3}, {"now", kNow}});
  EXPECT_EQ(sm2["sm2"]["interval"], 15);
  EXPECT_EQ(sm2["state"], "review");
  EXPECT_EQ(sm2["due"], kNow + 15 * kDay);
}

TEST_F(SrsCommands, ApplyReviewKeepsUnknownFields) {
  const json card = {
      {"id", "c1"},         {"noteId", "n1"},           {"lang", "ja"},   {"type", "cloze"},
      {"createdAt", kNow},  {"state", "new"},           {"stability", 0}, {"difficulty", 0},
      {"due", kNow},        {"lastReview", nullptr},    {"reps", 0},      {"lapses", 0},
      {"suspended", false}, {"extra", {{"kept", true}}}};
  const json r =
      run("srs.applyReview",
          {{"card", card}, {"rating", 1}, {"now", kNow}, {"options", {{"engine", "sm2"}}}});
  EXPECT_EQ(r["card"]["extra"], json({{"kept", true}}));
  EXPECT_EQ(r["card"]["state"], "relearning");
  EXPECT_EQ(r["card"]["lapses"], 1);
  EXPECT_NEAR(r["card"]["sm2"]["ease"].get<double>(), 2.18, 1e-12);
  EXPECT_EQ(r["card"]["sm2"]["interval"], 0);
  EXPECT_EQ(r["card"]["sm2"]["reps"], 0);
  EXPECT_EQ(r["card"]["due"], kNow + 300'000);
  EXPECT_EQ(r["log"]["scheduledDays"], 0);

  // Replay rebuilds from the logs alone and drops what replay does not keep.
  const json replayed =
      run("srs.replayCardScheduling", {{"card", r["card"]},
                                       {"logs",
                                        {{{"id", "b"}, {"rating", 3}, {"reviewedAt", kNow + kDay}},
                                         {{"id", "a"}, {"rating", 3}, {"reviewedAt", kNow}}}}});
  EXPECT_EQ(replayed["state"], "review");
  EXPECT_EQ(replayed["reps"], 2);
  EXPECT_FALSE(replayed.contains("sm2"));
  EXPECT_FALSE(replayed.contains("extra"));
  EXPECT_EQ(replayed["suspended"], false);
  EXPECT_EQ(run("srs.replayCardScheduling", {{"card", card}, {"logs", json::array()}}), card);
}

TEST_F(SrsCommands, SettingsAndDays) {
  EXPECT_EQ(
      run("srs.normalizeScheduling", {{"value", {{"engine", "SM2"}, {"newPerDay", "30"}}}}),
      json(
          {{"engine", "fsrs"}, {"newPerDay", 30}, {"maxReviews", 200}, {"desiredRetention", 0.9}}));
  EXPECT_EQ(run("srs.normalizeScheduling", json::object())["engine"], "fsrs");
  EXPECT_DOUBLE_EQ(
      run("srs.schedulingParams", {{"settings", {{"desiredRetention", 0.95}}}})["requestRetention"]
          .get<double>(),
      0.95);
  EXPECT_EQ(run("srs.reviewOptions", {{"settings", {{"engine", "sm2"}}}}),
            json({{"engine", "sm2"}}));
  EXPECT_EQ(run("srs.queueLimits", {{"settings", nullptr}}),
            json({{"newPerDay", 20}, {"maxReviews", 200}}));
  EXPECT_EQ(run("srs.localDayNumber", {{"time", 0}, {"tzOffsetMinutes", 60}}), -1);
  EXPECT_EQ(run("srs.nextDayStart", {{"now", 1}}), kDay);
  const json constants = run("srs.constants", json::object());
  EXPECT_EQ(constants["DEFAULT_FSRS_WEIGHTS"].size(), 19u);
  EXPECT_EQ(constants["NEW_PER_DAY_OPTIONS"], json({0, 5, 10, 15, 20, 30, 50, 100}));
}

TEST_F(SrsCommands, BadArgumentsAreInvalid) {
  const json card = run("srs.createCard", {{"now", kNow}});
  struct Case {
    const char* command;
    json args;
  };
  const Case cases[] = {
      {"srs.schedule", {{"card", card}, {"rating", 5}, {"now", kNow}}},
      {"srs.schedule", {{"card", card}, {"rating", "3"}, {"now", kNow}}},
      {"srs.schedule", {{"card", card}, {"rating", 3}}},
      {"srs.schedule", {{"card", card}, {"rating", 3}, {"now", 1.5}}},
      {"srs.schedule", {{"card", {{"state", "lost"}}}, {"rating", 3}, {"now", kNow}}},
      {"srs.schedule", {{"card", {{"stability", "high"}}}, {"rating", 3}, {"now", kNow}}},
      {"srs.schedule",
       {{"card", card}, {"rating", 3}, {"now", kNow}, {"params", {{"requestRetention", 1.5}}}}},
      {"srs.schedule", {{"card", card}, {"rating", 3}, {"now", kNow}, {"params", {{"w", {1, 2}}}}}},
      {"srs.applyReview",
       {{"card", card}, {"rating", 3}, {"now", kNow}, {"options", {{"engine", "anki"}}}}},
      {"srs.replayCardScheduling", {{"card", card}, {"logs", {{{"id", "a"}, {"rating", 3}}}}}},
      {"srs.replayCardScheduling", {{"card", card}, {"logs", "none"}}},
      {"srs.retrievability", {{"card", 7}, {"now", kNow}}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(errorCode(c.command, c.args), kInvalidArgument) << c.command << " " << c.args.dump();
  }
}

}  // namespace
}  // namespace mirel::srs
