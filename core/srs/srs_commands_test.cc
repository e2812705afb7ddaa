/*
 * Exercises the srs.* commands end to end through the command registry that the test base
 * supplies, from pure scheduling arithmetic to the card database. Each fixture registers the
 * commands over a Storage rooted in a fresh temporary directory, so every test starts with an
 * empty card database. Tests drive commands with `run` for results and `errorCode` for the error
 * kind, and pass an explicit `now` wherever a command reads the clock so due times can be compared
 * exactly. The later tests chain mineWord, startReview, grade and overview to check that each
 * command sees the state the previous one stored.
 */
#include "core/srs/srs_commands.h"

#include <gtest/gtest.h>

#include <string>

#include "core/command_test_support.h"
#include "core/error.h"
#include "core/storage/test_util.h"

namespace mirel::srs {
namespace {

using nlohmann::json;

// A fixed epoch-millisecond clock shared by every test, so scheduled due times are exact sums of
// it and whole days.
constexpr std::int64_t kNow = 1'700'000'000'000;
// One day in milliseconds; intervals in days are turned into due times with it.
constexpr std::int64_t kDay = 86'400'000;

class SrsCommands : public CommandsTest {
 protected:
  SrsCommands() { registerSrsCommands(registry_, storage_); }

  // Declared before storage_ so the directory exists when Storage is built from its path and is
  // removed only after Storage is destroyed.
  testing::TempDir dir_;
  Storage storage_{dir_.path()};
};

TEST_F(SrsCommands, CreateScheduleAndPreview) {
  const json fresh = run("srs.createCard", {{"now", kNow}});
  // A new card is due at once, has never been reviewed and carries zeroed FSRS state.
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
  // Good on a new card gives a three-day interval, so due is now plus three days.
  EXPECT_EQ(r["card"]["due"], kNow + 3 * kDay);
  EXPECT_EQ(r["log"], json({{"rating", 3},
                            {"reviewedAt", kNow},
                            {"state", "new"},
                            {"retrievability", 0.0},
                            {"elapsedDays", 0.0},
                            {"scheduledDays", 3}}));

  // Previews for a fresh card, keyed by rating as strings: Again 0 days, Hard 1, Good 3, Easy 16.
  EXPECT_EQ(run("srs.previewIntervals", {{"card", fresh}, {"now", kNow}}),
            json({{"1", 0}, {"2", 1}, {"3", 3}, {"4", 16}}));
  // Lowering requested retention to 0.85 stretches the Good interval from 3 to 5 days; params are
  // merged over the defaults, so one field is enough.
  EXPECT_EQ(run("srs.previewIntervals",
                {{"card", fresh}, {"now", kNow}, {"params", {{"requestRetention", 0.85}}}})["3"],
            5);
  // With no sm2 state given, every rating but Again gives one day.
  EXPECT_EQ(run("srs.previewSm2Intervals", {{"now", kNow}}),
            json({{"1", 0}, {"2", 1}, {"3", 1}, {"4", 1}}));
  const json sm2 =
      run("srs.scheduleSm2",
          {{"sm2", {{"ease", 2.5}, {"interval", 6}, {"reps", 2}}}, {"rating", 3}, {"now", kNow}});
  // Ease 2.5 times the previous interval 6 gives 15 days.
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
  // A field the scheduler does not know survives applyReview untouched.
  EXPECT_EQ(r["card"]["extra"], json({{"kept", true}}));
  EXPECT_EQ(r["card"]["state"], "relearning");
  EXPECT_EQ(r["card"]["lapses"], 1);
  EXPECT_NEAR(r["card"]["sm2"]["ease"].get<double>(), 2.18, 1e-12);
  EXPECT_EQ(r["card"]["sm2"]["interval"], 0);
  EXPECT_EQ(r["card"]["sm2"]["reps"], 0);
  // Again under SM2 resets interval and reps and sets the card due 300,000 ms (five minutes)
  // later, so scheduledDays is 0.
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
  // With an empty log list the input card comes back unchanged, extra fields included.
  EXPECT_EQ(run("srs.replayCardScheduling", {{"card", card}, {"logs", json::array()}}), card);
}

TEST_F(SrsCommands, SettingsAndDays) {
  // The engine match is case-sensitive, so "SM2" falls back to fsrs, while the numeric string "30"
  // is accepted as 30; missing fields take their defaults.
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
  // A null settings value still yields the default limits.
  EXPECT_EQ(run("srs.queueLimits", {{"settings", nullptr}}),
            json({{"newPerDay", 20}, {"maxReviews", 200}}));
  // Epoch time 0 with a +60 minute offset lands on local day -1, so a positive offset moves local
  // time back.
  EXPECT_EQ(run("srs.localDayNumber", {{"time", 0}, {"tzOffsetMinutes", 60}}), -1);
  // One millisecond past the epoch rounds up to the next UTC midnight, one day in.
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
  // Each case breaks one rule: a rating outside 1 to 4 or not a number, a missing or fractional
  // now, an unknown state, a non-numeric stability, a retention above 1, a weight list of the
  // wrong length, an unknown engine, a log without reviewedAt, logs that are not an array, and a
  // card that is not an object.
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

// The commands over the card database.
class CardCommandsTest : public CommandsTest {
 protected:
  CardCommandsTest() { registerSrsCommands(registry_, storage_); }

  // Mines an English word with one sentence at a fixed time and returns the mineWord result.
  json mine(const std::string& headword, const std::string& sentence, std::int64_t now = kNow) {
    return run("srs.mineWord",
               {{"lang", "en"}, {"headword", headword}, {"sentence", sentence}, {"now", now}});
  }

  testing::TempDir dir_;
  Storage storage_{dir_.path()};
};

TEST_F(CardCommandsTest, MineThenReviewTheSameDay) {
  EXPECT_EQ(run("srs.mineStatus", {{"lang", "en"}, {"headword", "cat"}}), "save");
  const json mined = mine("cat", "The cat sat.");
  EXPECT_EQ(mined["created"], true);
  EXPECT_EQ(run("srs.mineStatus", {{"lang", "en"}, {"headword", "cat"}}), "saved");

  const json overview = run("srs.overview", {{"now", kNow}});
  // One mined word yields three cards, all new.
  EXPECT_EQ(overview["total"], 3);
  EXPECT_EQ(overview["counts"]["newCount"], 3);
  EXPECT_EQ(overview["mastery"]["new"], 3);
  EXPECT_EQ(overview["langs"], json::array({"en"}));

  const json session = run("srs.startReview", {{"now", kNow}});
  ASSERT_EQ(session["items"].size(), 3u);
  json cloze;
  for (const json& item : session["items"]) {
    // Every new card previews the same FSRS intervals as a freshly created card.
    EXPECT_EQ(item["previews"], json::array({0, 1, 3, 16}));
    if (item["card"]["type"] == "cloze") cloze = item;
  }
  ASSERT_TRUE(cloze.is_object());
  // The cloze front blanks the headword inside the saved sentence, which is also the item's
  // context.
  EXPECT_EQ(cloze["cloze"], "The ▁▁▁▁ sat.");
  EXPECT_EQ(cloze["context"]["sentence"], "The cat sat.");

  const std::string id = cloze["card"]["id"];
  const json good = run("srs.grade", {{"cardId", id}, {"rating", 3}, {"now", kNow + 60'000}});
  // The due time counts from the grading moment, not from kNow.
  EXPECT_EQ(good["card"]["due"], kNow + 60'000 + 3 * kDay);
  EXPECT_EQ(good["requeue"], false);
  EXPECT_EQ(good["log"]["cardId"], id);

  const json again = run("srs.grade", {{"cardId", id}, {"rating", 1}, {"now", kNow + 120'000}});
  // Again puts the card into relearning and asks the session to show it again, with the next item
  // attached.
  EXPECT_EQ(again["requeue"], true);
  EXPECT_EQ(again["item"]["card"]["state"], "relearning");

  const json after = run("srs.overview", {{"now", kNow + 120'000}});
  EXPECT_EQ(after["counts"]["newCount"], 2);
  // The relearning card is due five minutes after grading, so two minutes in nothing is due yet,
  // and it no longer counts as new.
  EXPECT_EQ(after["counts"]["due"], 0);  // back in five minutes
}

TEST_F(CardCommandsTest, BurySuspendAndUnsuspend) {
  mine("cat", "The cat sat.");
  const json items = run("srs.startReview", {{"now", kNow}})["items"];
  const std::string a = items[0]["card"]["id"];
  const std::string b = items[1]["card"]["id"];
  // Bury hides card a until the next UTC midnight; suspend hides card b until unsuspended.
  run("srs.bury", {{"cardId", a}, {"now", kNow}});
  run("srs.suspend", {{"cardId", b}});
  json o = run("srs.overview", {{"now", kNow}});
  EXPECT_EQ(o["counts"]["newCount"], 1);
  EXPECT_EQ(o["suspendedAll"], 1);
  EXPECT_EQ(run("srs.startReview", {{"now", kNow}})["items"].size(), 1u);
  // The next UTC midnight after kNow, computed as whole days since the epoch plus one.
  const std::int64_t midnight = (kNow / kDay + 1) * kDay;
  // At midnight the buried card returns but the suspended one does not, giving two items.
  EXPECT_EQ(run("srs.startReview", {{"now", midnight}})["items"].size(), 2u);
  // Only card b was suspended, so one card is unsuspended.
  EXPECT_EQ(run("srs.unsuspendAll", json::object()), 1);
  EXPECT_EQ(run("srs.overview", {{"now", midnight}})["counts"]["newCount"], 3);
}

TEST_F(CardCommandsTest, SettingsShapeTheSession) {
  mine("cat", "The cat sat.");
  mine("dog", "A dog.");
  // Unknown types are dropped from the stored list.
  EXPECT_EQ(run("srs.saveCardTypes", {{"types", {"listening", "nope"}}}),
            json::array({"listening"}));
  EXPECT_EQ(run("srs.cardTypes", json::object()), json::array({"listening"}));
  // With only listening cards enabled, each of the two words contributes one card.
  EXPECT_EQ(run("srs.startReview", {{"now", kNow}})["items"].size(), 2u);
  EXPECT_EQ(run("srs.overview", {{"now", kNow}})["counts"]["newCount"], 2);

  const json saved =
      run("srs.saveScheduling", {{"settings", {{"engine", "sm2"}, {"newPerDay", 1}}}});
  EXPECT_EQ(saved["engine"], "sm2");
  // A newPerDay of 1 is snapped to the nearest allowed option, 0, so the session is empty.
  EXPECT_EQ(saved["newPerDay"], 0);  // snapped to the nearest option
  EXPECT_EQ(run("srs.scheduling", json::object()), saved);
  EXPECT_TRUE(run("srs.startReview", {{"now", kNow}})["items"].empty());

  run("srs.saveScheduling", {{"settings", {{"engine", "sm2"}, {"newPerDay", 5}}}});
  const json item = run("srs.startReview", {{"now", kNow}})["items"][0];
  // Under SM2 a new card previews Again 0 days and one day for every other rating.
  EXPECT_EQ(item["previews"], json::array({0, 1, 1, 1}));
}

TEST_F(CardCommandsTest, AudioRoundTrip) {
  // Audio commands take a JSON argument plus a byte payload and may answer with bytes instead of
  // JSON; nothing stored yields null JSON.
  EXPECT_EQ(registry_.run("srs.getAudio", {{{"noteId", "n"}, {"kind", "word"}}, {}}).json, nullptr);
  registry_.run(
      "srs.putAudio",
      {{{"noteId", "n"}, {"kind", "word"}, {"voice", "en"}, {"type", "audio/wav"}}, {1, 2, 3}});
  const auto out = registry_.run("srs.getAudio", {{{"noteId", "n"}, {"kind", "word"}}, {}});
  ASSERT_TRUE(out.bytes);
  EXPECT_EQ(*out.bytes, (Bytes{1, 2, 3}));
  // A request without a kind is rejected.
  EXPECT_EQ(errorCode("srs.getAudio", {{"noteId", "n"}}), kInvalidArgument);
}

TEST_F(CardCommandsTest, BadArguments) {
  EXPECT_EQ(errorCode("srs.mineWord", {{"lang", "en"}, {"headword", ""}}), kInvalidArgument);
  // An unknown card id is reported as not found, distinct from invalid arguments.
  EXPECT_EQ(errorCode("srs.grade", {{"cardId", "missing"}, {"rating", 3}}), kNotFound);
  mine("cat", "The cat.");
  const std::string id = run("srs.startReview", {{"now", kNow}})["items"][0]["card"]["id"];
  // The rating is checked for an existing card too, so range checks are not skipped once the card
  // is found.
  EXPECT_EQ(errorCode("srs.grade", {{"cardId", id}, {"rating", 5}}), kInvalidArgument);
  // An unknown audio kind is rejected.
  EXPECT_EQ(errorCode("srs.putAudio", {{"noteId", "n"}, {"kind", "video"}}), kInvalidArgument);
}

}  // namespace
}  // namespace mirel::srs
