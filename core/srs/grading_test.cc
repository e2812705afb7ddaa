/*
 * Tests gradeCard under both engines. It covers a first Good and a first Again, the exact answer
 * on which the leech rule fires, and a run of Agains in one session that ends in suspension. It
 * also covers buryCard and suspendCard.
 */
#include "core/srs/grading.h"

#include <gtest/gtest.h>

namespace mirel::srs {
namespace {

constexpr std::int64_t kNow = 1'700'000'000'000;

Card freshCard() {
  Card c;
  c.id = "card";
  c.noteId = "note";
  c.lang = "en";
  c.type = "recognition";
  c.createdAt = kNow;
  c.scheduling = createCard(kNow);
  return c;
}

TEST(Grading, GoodOnANewCardUnderFsrs) {
  const auto out = gradeCard(freshCard(), Rating::Good, kNow, {});
  EXPECT_EQ(out.card.scheduling.state, CardState::Review);
  EXPECT_EQ(out.card.scheduling.due, kNow + 3 * kDayMs);
  EXPECT_EQ(out.log.cardId, "card");
  EXPECT_EQ(out.log.id.size(), 36u);
  EXPECT_EQ(out.log.state, CardState::New);
  EXPECT_FALSE(out.requeue);
  EXPECT_FALSE(out.leech);
}

TEST(Grading, AgainComesBackInTheSession) {
  const auto out = gradeCard(freshCard(), Rating::Again, kNow, {});
  EXPECT_TRUE(out.requeue);
  EXPECT_EQ(out.card.scheduling.due, kNow + kRetryDelayMs);
  EXPECT_EQ(out.log.scheduledDays, 0);
}

// One row of the leech table: the engine, lapses and suspended flag before the answer, and the
// leech flag and suspension expected after it.
struct LeechCase {
  Engine engine;
  std::int64_t lapsesBefore;
  Rating rating;
  std::optional<bool> suspendedBefore;
  bool leech;
  bool suspendedAfter;
};

TEST(Grading, LeechOnlyOnTheAgainThatReachesTheThreshold) {
  // With seven lapses before, an Again reaches eight and makes a leech under either engine. Six or
  // nine lapses before an Again do not, and a card already past the threshold stays unsuspended
  // whether answered Good or Again.
  const std::vector<LeechCase> cases = {
      {Engine::Sm2, 7, Rating::Again, std::nullopt, true, true},
      {Engine::Fsrs, 7, Rating::Again, std::nullopt, true, true},
      {Engine::Sm2, 6, Rating::Again, std::nullopt, false, false},
      // Unsuspended after becoming a leech: later answers leave it alone.
      {Engine::Fsrs, 8, Rating::Good, std::nullopt, false, false},
      {Engine::Fsrs, 8, Rating::Again, false, false, false},
      {Engine::Sm2, 9, Rating::Again, std::nullopt, false, false},
  };
  for (const auto& c : cases) {
    Card card = freshCard();
    card.suspended = c.suspendedBefore;
    card.scheduling.state = CardState::Review;
    // With a stability set, FSRS grades this card as a reviewed card rather than as a first
    // answer.
    card.scheduling.stability = 10;
    card.scheduling.difficulty = 5;
    card.scheduling.lastReview = kNow - 10 * kDayMs;
    card.scheduling.lapses = c.lapsesBefore;
    const auto out = gradeCard(card, c.rating, kNow, {c.engine, DEFAULT_FSRS_PARAMS});
    EXPECT_EQ(out.leech, c.leech) << c.lapsesBefore;
    EXPECT_EQ(out.card.suspended.value_or(false), c.suspendedAfter) << c.lapsesBefore;
    EXPECT_EQ(out.requeue, c.rating == Rating::Again && !c.suspendedAfter);
  }
}

// Under SM-2 each Again adds a lapse even from New. The eighth Again in a row therefore reaches
// the threshold, suspends the card and ends the requeue loop.
TEST(Grading, EighthLapseInASessionSuspendsInsteadOfRequeueing) {
  Card card = freshCard();
  const ReviewOptions sm2{Engine::Sm2, DEFAULT_FSRS_PARAMS};
  std::int64_t t = kNow;
  int shown = 0;
  bool requeue = true;
  while (requeue) {
    const auto out = gradeCard(card, Rating::Again, t, sm2);
    card = out.card;
    requeue = out.requeue;
    t += kRetryDelayMs;
    ++shown;
  }
  EXPECT_EQ(shown, 8);
  EXPECT_EQ(card.scheduling.lapses, 8);
  EXPECT_TRUE(card.suspended.value_or(false));
}

TEST(Grading, BuryUntilNextUtcMidnightAndSuspend) {
  // A time 5 ms into day 19000 since the epoch is buried until the start of day 19001.
  const std::int64_t now = 19'000 * kDayMs + 5;
  EXPECT_EQ(buryCard(freshCard(), now).buriedUntil, 19'001 * kDayMs);
  EXPECT_TRUE(suspendCard(freshCard()).suspended.value_or(false));
}

}  // namespace
}  // namespace mirel::srs
