/*
 * Tests grading a card under each engine, switching engines between gradings, replaying shuffled
 * and tied histories, and the two day helpers. Cards come from newCard, which creates them one day
 * before the fixed time kNow. expectSameScheduling compares every scheduling field, including the
 * optional sm2 state.
 */
#include "core/srs/review.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace mirel::srs {
namespace {

constexpr std::int64_t kNow = 1'700'000'000'000;
const ReviewOptions kFsrs{Engine::Fsrs, DEFAULT_FSRS_PARAMS};
// kSm2 carries FSRS parameters only because ReviewOptions has that field; the SM-2 path never
// reads them.
const ReviewOptions kSm2{Engine::Sm2, DEFAULT_FSRS_PARAMS};

Card newCard() {
  Card card;
  card.id = "c1";
  card.noteId = "n1";
  card.lang = "de";
  card.type = "recognition";
  card.createdAt = kNow - kDayMs;
  card.scheduling = createCard(card.createdAt);
  return card;
}

// Returns early when only one side has sm2 state, because the field checks below would otherwise
// read an empty optional.
void expectSameScheduling(const CardScheduling& a, const CardScheduling& b) {
  EXPECT_EQ(a.state, b.state);
  EXPECT_DOUBLE_EQ(a.stability, b.stability);
  EXPECT_DOUBLE_EQ(a.difficulty, b.difficulty);
  EXPECT_EQ(a.due, b.due);
  EXPECT_EQ(a.lastReview, b.lastReview);
  EXPECT_EQ(a.reps, b.reps);
  EXPECT_EQ(a.lapses, b.lapses);
  ASSERT_EQ(a.sm2.has_value(), b.sm2.has_value());
  if (a.sm2) {
    EXPECT_DOUBLE_EQ(a.sm2->ease, b.sm2->ease);
    EXPECT_EQ(a.sm2->interval, b.sm2->interval);
    EXPECT_EQ(a.sm2->reps, b.sm2->reps);
  }
}

// A card with stale SM-2 state is graded Good by FSRS. Its identity and sm2 fields must come
// through unchanged, while its state, stability and due time follow the FSRS first grading under
// default parameters, which is due three days out.
TEST(ApplyReview, FsrsMergesOverTheCard) {
  Card card = newCard();
  card.suspended = false;
  card.scheduling.sm2 = Sm2State{2.2, 6, 2};
  const ReviewResult r = applyReview(card, Rating::Good, kNow, kFsrs);
  EXPECT_EQ(r.card.id, "c1");
  EXPECT_EQ(r.card.type, "recognition");
  EXPECT_EQ(r.card.suspended, false);
  EXPECT_EQ(r.card.scheduling.state, CardState::Review);
  EXPECT_DOUBLE_EQ(r.card.scheduling.stability, 3.173);
  EXPECT_EQ(r.card.scheduling.due, kNow + 3 * kDayMs);
  ASSERT_TRUE(r.card.scheduling.sm2.has_value());
  EXPECT_EQ(r.card.scheduling.sm2->interval, 6);
  EXPECT_EQ(r.log.scheduledDays, 3);
}

// Each case starts from a card with set FSRS stability and difficulty, and SM-2 must leave both
// exactly as they were. It must count any Again as a lapse, whatever the starting state, and log
// the state the card had before grading.
TEST(ApplyReview, Sm2KeepsFsrsFieldsAndCountsEveryAgain) {
  struct Case {
    const char* name;
    CardState from;
    Rating rating;
    CardState to;
    std::int64_t lapses;
  };
  const Case cases[] = {
      {"new/again", CardState::New, Rating::Again, CardState::Relearning, 1},
      {"new/good", CardState::New, Rating::Good, CardState::Review, 0},
      {"learning/again", CardState::Learning, Rating::Again, CardState::Relearning, 1},
      {"learning/hard", CardState::Learning, Rating::Hard, CardState::Review, 0},
      {"review/again", CardState::Review, Rating::Again, CardState::Relearning, 1},
      {"relearning/easy", CardState::Relearning, Rating::Easy, CardState::Review, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Card card = newCard();
    card.scheduling.state = c.from;
    card.scheduling.stability = 7.5;
    card.scheduling.difficulty = 4.25;
    // Cards that were already reviewed get a lastReview 1.5 days before kNow, so the log's
    // elapsedDays must read 1.5. New cards have no lastReview and log 0.
    if (c.from != CardState::New) card.scheduling.lastReview = kNow - kDayMs - kDayMs / 2;
    const ReviewResult r = applyReview(card, c.rating, kNow, kSm2);
    EXPECT_EQ(r.card.scheduling.state, c.to);
    EXPECT_EQ(r.card.scheduling.lapses, c.lapses);
    // One grading gives reps 1, so a card from createCard starts at 0.
    EXPECT_EQ(r.card.scheduling.reps, 1);
    EXPECT_DOUBLE_EQ(r.card.scheduling.stability, 7.5);
    EXPECT_DOUBLE_EQ(r.card.scheduling.difficulty, 4.25);
    EXPECT_EQ(r.card.scheduling.lastReview, kNow);
    ASSERT_TRUE(r.card.scheduling.sm2.has_value());
    EXPECT_EQ(r.log.state, c.from);
    EXPECT_EQ(r.log.retrievability, 0);
    EXPECT_DOUBLE_EQ(r.log.elapsedDays, c.from == CardState::New ? 0 : 1.5);
  }
}

TEST(ApplyReview, SwitchingEnginesKeepsEachEnginesFields) {
  // SM-2 first: FSRS then sees no stability and grades as a first time.
  Card card = applyReview(newCard(), Rating::Good, kNow, kSm2).card;
  ASSERT_EQ(card.scheduling.stability, 0);
  // FSRS treats the SM-2-graded card as never scheduled, so Again sends it to Learning with no
  // lapse. The card-level reps still counts both gradings, and the sm2 reps from the first grading
  // stays 1.
  const ReviewResult f = applyReview(card, Rating::Again, kNow + kDayMs, kFsrs);
  EXPECT_EQ(f.card.scheduling.state, CardState::Learning);
  EXPECT_EQ(f.card.scheduling.lapses, 0);
  EXPECT_EQ(f.card.scheduling.reps, 2);
  EXPECT_EQ(f.card.scheduling.sm2->reps, 1);

  // FSRS first: SM-2 then starts from its defaults.
  Card fsrsCard = applyReview(newCard(), Rating::Good, kNow, kFsrs).card;
  ASSERT_FALSE(fsrsCard.scheduling.sm2.has_value());
  // With no sm2 state, SM-2 starts from DEFAULT_SM2, so a Good three days after the FSRS grading
  // is only a first pass of one day. The stability FSRS set is left untouched.
  const ReviewResult s = applyReview(fsrsCard, Rating::Good, kNow + 3 * kDayMs, kSm2);
  EXPECT_EQ(s.card.scheduling.sm2->reps, 1);
  EXPECT_EQ(s.log.scheduledDays, 1);
  EXPECT_DOUBLE_EQ(s.card.scheduling.stability, 3.173);
}

// Without logs, the stored card comes back exactly as it was, including its SM-2 grading and its
// burial.
TEST(Replay, NoLogsLeavesTheCardUntouched) {
  Card card = applyReview(newCard(), Rating::Good, kNow, kSm2).card;
  card.buriedUntil = kNow + kDayMs;
  const Card replayed = replayCardScheduling(card, {}, kFsrs);
  expectSameScheduling(replayed.scheduling, card.scheduling);
  EXPECT_EQ(replayed.buriedUntil, card.buriedUntil);
}

TEST(Replay, MatchesGradingInTimeOrderWhateverTheLogOrder) {
  // The second and third ratings fall on the same day, ten minutes apart, so the replay also
  // covers a short retry after an Again.
  const std::vector<LoggedRating> inOrder = {
      {"a", Rating::Good, kNow},
      {"b", Rating::Again, kNow + 3 * kDayMs},
      {"c", Rating::Good, kNow + 3 * kDayMs + 600'000},
      {"d", Rating::Easy, kNow + 9 * kDayMs + 12'345},
  };
  for (const ReviewOptions& options : {kFsrs, kSm2}) {
    SCOPED_TRACE(options.engine == Engine::Sm2 ? "sm2" : "fsrs");
    Card expected = newCard();
    for (const LoggedRating& log : inOrder) {
      expected = applyReview(expected, log.rating, log.reviewedAt, options).card;
    }
    std::vector<LoggedRating> shuffled = {inOrder[2], inOrder[0], inOrder[3], inOrder[1]};
    Card card = newCard();
    card.suspended = true;
    card.buriedUntil = kNow;
    card.scheduling.sm2 = Sm2State{1.9, 20, 4};  // dropped: the history decides
    // A reps count that no history supports; replay must drop it with the rest of the old
    // scheduling.
    card.scheduling.reps = 99;
    const Card replayed = replayCardScheduling(card, shuffled, options);
    // Replay keeps suspension and burial, so the expected card takes them on before the
    // comparison.
    expected.suspended = true;
    expected.buriedUntil = kNow;
    expectSameScheduling(replayed.scheduling, expected.scheduling);
    EXPECT_EQ(replayed.id, "c1");
    EXPECT_EQ(replayed.noteId, "n1");
    EXPECT_EQ(replayed.createdAt, kNow - kDayMs);
    EXPECT_EQ(replayed.suspended, true);
    EXPECT_EQ(replayed.buriedUntil, kNow);
  }
}

TEST(Replay, EqualTimesAreOrderedByLogId) {
  // Again then Good differs from Good then Again, so the order shows.
  const std::vector<LoggedRating> logs = {{"z", Rating::Good, kNow}, {"m", Rating::Again, kNow}};
  // Both logs share kNow and "m" sorts before "z", so Again is applied before Good even though the
  // input lists Good first.
  const Card replayed = replayCardScheduling(newCard(), logs, kFsrs);
  Card expected = applyReview(newCard(), Rating::Again, kNow, kFsrs).card;
  expected = applyReview(expected, Rating::Good, kNow, kFsrs).card;
  expectSameScheduling(replayed.scheduling, expected.scheduling);
  EXPECT_EQ(replayed.scheduling.state, CardState::Review);
}

TEST(Days, LocalDayNumber) {
  for (std::int64_t offset : {-840, -480, -330, 0, 60, 300, 720}) {
    SCOPED_TRACE(offset);
    // 23:30 and 00:30 local time on consecutive days, in UTC.
    const std::int64_t localMidnight = 20'000 * kDayMs + offset * 60'000;
    const std::int64_t before = localMidnight - 30 * 60'000;
    const std::int64_t after = localMidnight + 30 * 60'000;
    // For every offset, including the half-hour one, 23:30 and 00:30 local time must fall on
    // consecutive day numbers, with the later one on day 20000.
    EXPECT_EQ(localDayNumber(after, offset) - localDayNumber(before, offset), 1);
    EXPECT_EQ(localDayNumber(after, offset), 20'000);
  }
  // Before the epoch the day number still counts down by whole days.
  EXPECT_EQ(localDayNumber(-1, 0), -1);
}

TEST(Days, NextDayStart) {
  // Each result is strictly after its input: an exact midnight moves a full day on, and -1 rounds
  // up to the epoch.
  EXPECT_EQ(nextDayStart(0), kDayMs);
  EXPECT_EQ(nextDayStart(kDayMs - 1), kDayMs);
  EXPECT_EQ(nextDayStart(kDayMs), 2 * kDayMs);
  EXPECT_EQ(nextDayStart(-1), 0);
}

}  // namespace
}  // namespace mirel::srs
