/*
 * Drives the srs.* commands through a registry backed by storage in a temporary directory. The
 * tests cover mining, the overview and review sessions, grading, burying and suspending, the
 * card-type and scheduling settings, audio, and argument errors. Each call passes an explicit now,
 * so due times and day boundaries are fixed.
 */
#include "core/srs/card_commands.h"

#include <gtest/gtest.h>

#include <string>

#include "core/command_test_support.h"
#include "core/error.h"
#include "core/storage/test_util.h"

namespace mirel::srs {
namespace {

using nlohmann::json;

constexpr std::int64_t kNow = 1'700'000'000'000;
constexpr std::int64_t kDay = 86'400'000;

// dir_ is declared before storage_, so the directory exists when storage_ is built from its path.
// Both are ready before the constructor body registers the commands on them.
class CardCommandsTest : public CommandsTest {
 protected:
  CardCommandsTest() { registerCardCommands(registry_, storage_); }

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
  // One mined word with a sentence produces three cards, all of them new.
  EXPECT_EQ(overview["total"], 3);
  EXPECT_EQ(overview["counts"]["newCount"], 3);
  EXPECT_EQ(overview["mastery"]["new"], 3);
  EXPECT_EQ(overview["langs"], json::array({"en"}));

  const json session = run("srs.startReview", {{"now", kNow}});
  ASSERT_EQ(session["items"].size(), 3u);
  json cloze;
  for (const json& item : session["items"]) {
    // A new card under the default FSRS parameters previews 0, 1, 3 and 16 days. Again only
    // retries after five minutes. Hard, Good and Easy round the initial stabilities 1.18385, 3.173
    // and 15.69105.
    EXPECT_EQ(item["previews"], json::array({0, 1, 3, 16}));
    if (item["card"]["type"] == "cloze") cloze = item;
  }
  ASSERT_TRUE(cloze.is_object());
  EXPECT_EQ(cloze["cloze"], "The ▁▁▁▁ sat.");
  EXPECT_EQ(cloze["context"]["sentence"], "The cat sat.");

  const std::string id = cloze["card"]["id"];
  const json good = run("srs.grade", {{"cardId", id}, {"rating", 3}, {"now", kNow + 60'000}});
  // The interval is counted from the grading time, one minute after kNow, not from when the card
  // was mined.
  EXPECT_EQ(good["card"]["due"], kNow + 60'000 + 3 * kDay);
  EXPECT_EQ(good["requeue"], false);
  EXPECT_EQ(good["log"]["cardId"], id);

  // Again on a card already in review makes it relearning and requests a requeue in the same
  // session.
  const json again = run("srs.grade", {{"cardId", id}, {"rating", 1}, {"now", kNow + 120'000}});
  EXPECT_EQ(again["requeue"], true);
  EXPECT_EQ(again["item"]["card"]["state"], "relearning");

  const json after = run("srs.overview", {{"now", kNow + 120'000}});
  EXPECT_EQ(after["counts"]["newCount"], 2);
  EXPECT_EQ(after["counts"]["due"], 0);  // back in five minutes
}

TEST_F(CardCommandsTest, BurySuspendAndUnsuspend) {
  mine("cat", "The cat sat.");
  const json items = run("srs.startReview", {{"now", kNow}})["items"];
  const std::string a = items[0]["card"]["id"];
  const std::string b = items[1]["card"]["id"];
  run("srs.bury", {{"cardId", a}, {"now", kNow}});
  run("srs.suspend", {{"cardId", b}});
  json o = run("srs.overview", {{"now", kNow}});
  EXPECT_EQ(o["counts"]["newCount"], 1);
  EXPECT_EQ(o["suspendedAll"], 1);
  EXPECT_EQ(run("srs.startReview", {{"now", kNow}})["items"].size(), 1u);
  // The next whole-day boundary in epoch milliseconds after kNow. The buried card returns from
  // this point on. The suspended card stays out until unsuspendAll, which returns 1 here.
  const std::int64_t midnight = (kNow / kDay + 1) * kDay;
  EXPECT_EQ(run("srs.startReview", {{"now", midnight}})["items"].size(), 2u);
  EXPECT_EQ(run("srs.unsuspendAll", json::object()), 1);
  EXPECT_EQ(run("srs.overview", {{"now", midnight}})["counts"]["newCount"], 3);
}

// Saving card types drops the unknown "nope", so only listening cards, one per mined word, are
// offered. Under SM-2 a newPerDay of 0 leaves the session empty. With 5, a new card previews 0, 1,
// 1 and 1 days.
TEST_F(CardCommandsTest, SettingsShapeTheSession) {
  mine("cat", "The cat sat.");
  mine("dog", "A dog.");
  EXPECT_EQ(run("srs.saveCardTypes", {{"types", {"listening", "nope"}}}),
            json::array({"listening"}));
  EXPECT_EQ(run("srs.cardTypes", json::object()), json::array({"listening"}));
  EXPECT_EQ(run("srs.startReview", {{"now", kNow}})["items"].size(), 2u);
  EXPECT_EQ(run("srs.overview", {{"now", kNow}})["counts"]["newCount"], 2);

  const json saved =
      run("srs.saveScheduling", {{"settings", {{"engine", "sm2"}, {"newPerDay", 1}}}});
  EXPECT_EQ(saved["engine"], "sm2");
  EXPECT_EQ(saved["newPerDay"], 0);  // snapped to the nearest option
  EXPECT_EQ(run("srs.scheduling", json::object()), saved);
  EXPECT_TRUE(run("srs.startReview", {{"now", kNow}})["items"].empty());

  run("srs.saveScheduling", {{"settings", {{"engine", "sm2"}, {"newPerDay", 5}}}});
  const json item = run("srs.startReview", {{"now", kNow}})["items"][0];
  EXPECT_EQ(item["previews"], json::array({0, 1, 1, 1}));
}

// Audio bytes travel beside the JSON arguments. getAudio gives JSON null before anything is stored
// and the bytes afterwards. A request without a kind is rejected.
TEST_F(CardCommandsTest, AudioRoundTrip) {
  EXPECT_EQ(registry_.run("srs.getAudio", {{{"noteId", "n"}, {"kind", "word"}}, {}}).json, nullptr);
  registry_.run(
      "srs.putAudio",
      {{{"noteId", "n"}, {"kind", "word"}, {"voice", "en"}, {"type", "audio/wav"}}, {1, 2, 3}});
  const auto out = registry_.run("srs.getAudio", {{{"noteId", "n"}, {"kind", "word"}}, {}});
  ASSERT_TRUE(out.bytes);
  EXPECT_EQ(*out.bytes, (Bytes{1, 2, 3}));
  EXPECT_EQ(errorCode("srs.getAudio", {{"noteId", "n"}}), kInvalidArgument);
}

// The rejected inputs are an empty headword, an unknown card id, a rating outside 1…4 and an
// unknown audio kind.
TEST_F(CardCommandsTest, BadArguments) {
  EXPECT_EQ(errorCode("srs.mineWord", {{"lang", "en"}, {"headword", ""}}), kInvalidArgument);
  EXPECT_EQ(errorCode("srs.grade", {{"cardId", "missing"}, {"rating", 3}}), kNotFound);
  mine("cat", "The cat.");
  const std::string id = run("srs.startReview", {{"now", kNow}})["items"][0]["card"]["id"];
  EXPECT_EQ(errorCode("srs.grade", {{"cardId", id}, {"rating", 5}}), kInvalidArgument);
  EXPECT_EQ(errorCode("srs.putAudio", {{"noteId", "n"}, {"kind", "video"}}), kInvalidArgument);
}

}  // namespace
}  // namespace mirel::srs
