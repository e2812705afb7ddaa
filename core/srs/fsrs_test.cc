/*
 * Checks the FSRS scheduler in two ways: against reference vectors read from a JSON file, and
 * against hand-picked cases. The cases cover first gradings of a new card, interval clamping,
 * retrievability over fractional days, state transitions with lapse counting, and bounds on
 * difficulty and due date. Most tests call schedule() through graded(), which keeps only the card
 * so answers can be chained card to card. nextMemoryState(), forgettingCurve(), nextInterval() and
 * previewIntervals() are called directly where the formulas themselves are checked. Cards start
 * from createCard(kNow), so due times compare as exact millisecond offsets from one fixed instant.
 */
#include "core/srs/fsrs.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

namespace mirel::srs {
namespace {

// Fixed review instant in milliseconds, so due times below are exact offsets from it and no test
// depends on the clock.
constexpr std::int64_t kNow = 1'700'000'000'000;

// Drops the log so a test can chain answers as card = graded(card, ...); the default parameters
// apply unless a test passes its own.
CardScheduling graded(const CardScheduling& card, Rating rating, std::int64_t at,
                      const FsrsParams& params = DEFAULT_FSRS_PARAMS) {
  return schedule(card, rating, at, params).card;
}

// The library that produced the vectors rounds its intermediate values to 8
// decimals, so large stabilities agree to about 1e-8 relative, not absolute.
void expectClose(double actual, double expected, const std::string& what) {
  // The tolerance is 1e-6 absolute up to an expected value of 1 and relative above it. For
  // example, expected 36000 allows a difference of 0.036, and expected 0.5 allows 1e-6.
  EXPECT_LE(std::fabs(actual - expected), 1e-6 * std::max(1.0, std::fabs(expected)))
      << what << ": " << actual << " vs " << expected;
}

TEST(Fsrs, MatchesReferenceVectors) {
  // The path is built from MIREL_SOURCE_DIR so the file is found in the source tree rather than
  // next to the test binary.
  std::ifstream in(std::string(MIREL_SOURCE_DIR) + "/testdata/fsrs/ts-fsrs-4.7.1.json");
  ASSERT_TRUE(in) << "vector file missing";
  const nlohmann::json file = nlohmann::json::parse(in);
  const auto& w = file.at("parameters").at("w");
  // The file's weights must equal DEFAULT_FSRS_WEIGHTS exactly; otherwise the vectors would
  // describe a different parameter set than the one tested.
  ASSERT_EQ(w.size(), DEFAULT_FSRS_WEIGHTS.size());
  for (std::size_t i = 0; i < w.size(); ++i) EXPECT_EQ(w[i].get<double>(), DEFAULT_FSRS_WEIGHTS[i]);

  const auto& rows = file.at("rows");
  // A floor on the row count keeps a truncated or nearly empty vector file from passing with
  // nothing checked.
  ASSERT_GE(rows.size(), 300u);
  int fractional = 0;
  for (const auto& row : rows) {
    // Each row gives the state before the answer, the elapsed days and the rating, plus the
    // expected new stability and difficulty. Some rows also give the retrievability at that
    // elapsed time.
    const MemoryState before{row.at("stability").get<double>(), row.at("difficulty").get<double>()};
    const double elapsed = row.at("elapsedDays").get<double>();
    const auto rating = static_cast<Rating>(row.at("rating").get<int>());
    // The whole row goes into each failure message so a mismatch shows its inputs.
    const std::string where = row.dump();
    // Counts rows whose elapsed time is not whole days, such as 2.5; the check at the end needs at
    // least one, so the grid exercises same-day and part-day gaps.
    if (elapsed != std::floor(elapsed)) ++fractional;

    const MemoryState after = nextMemoryState(DEFAULT_FSRS_WEIGHTS, before, elapsed, rating);
    expectClose(after.stability, row.at("newStability").get<double>(), "stability " + where);
    expectClose(after.difficulty, row.at("newDifficulty").get<double>(), "difficulty " + where);
    // Retrievability is checked on the state before the answer, as the review sees it, and only
    // for rows that carry it.
    if (row.contains("retrievability")) {
      expectClose(forgettingCurve(elapsed, before.stability),
                  row.at("retrievability").get<double>(), "retrievability " + where);
    }
  }
  EXPECT_GT(fractional, 0) << "the grid must cover fractional elapsed days";
}

TEST(Fsrs, FactorIsTheDoubleOfTheRetentionFormula) {
  // Both checks are exact. FACTOR must be the double computed from 0.9 and DECAY, and it must
  // differ from the fraction 19/81, so a rounded constant in place of the formula fails.
  EXPECT_EQ(FACTOR, std::pow(0.9, 1 / DECAY) - 1);
  EXPECT_NE(FACTOR, 19.0 / 81.0);
}

TEST(Fsrs, InitialDifficultyOfGood) {
  // D0 for Good with the default weights, checked to four decimals.
  EXPECT_NEAR(initialDifficulty(DEFAULT_FSRS_WEIGHTS, Rating::Good), 5.2824, 1e-4);
}

TEST(Fsrs, NewCardFirstGrading) {
  struct Case {
    Rating rating;
    CardState state;
    double stability;
    std::int64_t scheduledDays;
    std::int64_t dueAfter;
  };
  // First answers with default parameters. Again leaves the card Learning, due 300'000 ms later,
  // the same delay as kRetryDelayMs checked in StateMachine. The other ratings make it Review, due
  // after the rounded interval: Good's stability 3.173 gives 3 days, and Easy's 15.69105 gives 16.
  const Case cases[] = {
      {Rating::Again, CardState::Learning, 0.40255, 0, 300'000},
      {Rating::Hard, CardState::Review, 1.18385, 1, kDayMs},
      {Rating::Good, CardState::Review, 3.173, 3, 3 * kDayMs},
      {Rating::Easy, CardState::Review, 15.69105, 16, 16 * kDayMs},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.rating));
    const ScheduleResult r = schedule(createCard(kNow), c.rating, kNow);
    EXPECT_EQ(r.card.state, c.state);
    EXPECT_DOUBLE_EQ(r.card.stability, c.stability);
    EXPECT_DOUBLE_EQ(r.card.difficulty, initialDifficulty(DEFAULT_FSRS_WEIGHTS, c.rating));
    EXPECT_EQ(r.card.due, kNow + c.dueAfter);
    EXPECT_EQ(r.card.lastReview, kNow);
    EXPECT_EQ(r.card.reps, 1);
    EXPECT_EQ(r.card.lapses, 0);  // an Again on a new card is no lapse
    EXPECT_EQ(r.log.rating, c.rating);
    EXPECT_EQ(r.log.reviewedAt, kNow);
    EXPECT_EQ(r.log.state, CardState::New);
    // A new card has no stability yet, so its log records retrievability 0 and elapsed 0 instead
    // of a curve value.
    EXPECT_EQ(r.log.retrievability, 0);
    EXPECT_EQ(r.log.elapsedDays, 0);
    EXPECT_EQ(r.log.scheduledDays, c.scheduledDays);
  }
}

TEST(Fsrs, RetentionChangesTheFirstIntervals) {
  struct Case {
    double retention;
    std::int64_t good;
    std::int64_t easy;
  };
  // A higher requested retention shortens intervals. From 0.85 to 0.9 to 0.95, Good falls from 5
  // to 3 to 1 days and Easy from 26 to 16 to 7, while Again stays 0.
  for (const Case& c : {Case{0.85, 5, 26}, Case{0.9, 3, 16}, Case{0.95, 1, 7}}) {
    SCOPED_TRACE(c.retention);
    FsrsParams params;
    params.requestRetention = c.retention;
    // The four entries are the days for Again, Hard, Good and Easy, in that order.
    const auto days = previewIntervals(createCard(kNow), kNow, params);
    EXPECT_EQ(days[0], 0);
    EXPECT_EQ(days[2], c.good);
    EXPECT_EQ(days[3], c.easy);
  }
}

TEST(Fsrs, PreviewOfANewCardWithDefaults) {
  const std::array<std::int64_t, 4> expected = {0, 1, 3, 16};
  EXPECT_EQ(previewIntervals(createCard(kNow), kNow), expected);
}

TEST(Fsrs, IntervalStaysBetweenOneDayAndTheMaximum) {
  struct Case {
    double stability;
    double maximum;
    std::int64_t days;
  };
  // Intervals round to the nearest day, with a floor of one day and a cap at maximumInterval.
  // Examples: 1.5 gives 2, 2.5 gives 3, 36499.4 gives 36499, 1e7 is cut to 36500, and 400 is cut
  // to a 365 maximum. Anything under 1.5, even 0.01, gives 1.
  const Case cases[] = {
      {0.01, 36500, 1}, {0.4, 36500, 1},         {0.5, 36500, 1},     {1.5, 36500, 2},
      {2.5, 36500, 3},  {36499.4, 36500, 36499}, {1e7, 36500, 36500}, {400, 365, 365},
  };
  for (const Case& c : cases) {
    FsrsParams params;
    params.maximumInterval = c.maximum;
    EXPECT_EQ(nextInterval(c.stability, params), c.days) << c.stability;
  }
}

TEST(Fsrs, RetrievabilityOfCardsWithoutHistory) {
  CardScheduling fresh = createCard(kNow);
  // A new card has no stability, so its retrievability is 0 however much time has passed.
  EXPECT_EQ(retrievability(fresh, kNow + kDayMs), 0);
  CardScheduling sm2Graded = fresh;  // graded by SM-2 only: a state but no stability
  sm2Graded.state = CardState::Review;
  sm2Graded.lastReview = kNow;
  // Stability is still missing, but with state Review and a last review the result is 1, so these
  // two cases are told apart by state.
  EXPECT_EQ(retrievability(sm2Graded, kNow + kDayMs), 1);
}

TEST(Fsrs, RetrievabilityFallsWithFractionalDays) {
  CardScheduling card = graded(createCard(kNow), Rating::Good, kNow);
  EXPECT_DOUBLE_EQ(retrievability(card, kNow), 1);
  // Stability is the time at which recall falls to 90%.
  const auto atStability = kNow + static_cast<std::int64_t>(card.stability * kDayMs);
  // atStability is truncated to whole milliseconds, hence a 1e-9 tolerance instead of an exact
  // 0.9.
  EXPECT_NEAR(retrievability(card, atStability), 0.9, 1e-9);
  const double half = retrievability(card, kNow + kDayMs / 2);
  // Half a day must match the power curve (1 + FACTOR * t / S) ^ DECAY with t = 0.5, so
  // retrievability uses fractional days, not whole ones.
  EXPECT_NEAR(half, std::pow(1 + FACTOR * 0.5 / card.stability, DECAY), 1e-15);
  // A clock that went backwards counts as no time at all.
  EXPECT_DOUBLE_EQ(retrievability(card, kNow - kDayMs), 1);
}

TEST(Fsrs, StateMachine) {
  // From each state, which state each rating leads to, how long until due, and
  // whether it counts a lapse.
  const CardScheduling newCard = createCard(kNow);
  const CardScheduling learning = graded(newCard, Rating::Again, kNow);
  const CardScheduling review = graded(newCard, Rating::Good, kNow);
  // An Again three days after a Good moves the card from Review to Relearning and counts its first
  // lapse.
  const CardScheduling relearning = graded(review, Rating::Again, kNow + 3 * kDayMs);
  ASSERT_EQ(learning.state, CardState::Learning);
  ASSERT_EQ(review.state, CardState::Review);
  ASSERT_EQ(relearning.state, CardState::Relearning);
  ASSERT_EQ(relearning.lapses, 1);

  struct Case {
    const char* name;
    const CardScheduling* from;
    Rating rating;
    CardState to;
    bool lapse;
  };
  const Case cases[] = {
      {"learning/again", &learning, Rating::Again, CardState::Relearning, true},
      {"learning/good", &learning, Rating::Good, CardState::Review, false},
      {"review/again", &review, Rating::Again, CardState::Relearning, true},
      {"review/hard", &review, Rating::Hard, CardState::Review, false},
      {"review/easy", &review, Rating::Easy, CardState::Review, false},
      {"relearning/again", &relearning, Rating::Again, CardState::Relearning, true},
      {"relearning/good", &relearning, Rating::Good, CardState::Review, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each answer comes ten minutes after the source card's last review, so elapsedDays must be 10
    // / 1440 of a day.
    const std::int64_t at = *c.from->lastReview + 10 * 60'000;
    const ScheduleResult r = schedule(*c.from, c.rating, at);
    EXPECT_EQ(r.card.state, c.to);
    EXPECT_EQ(r.card.lapses, c.from->lapses + (c.lapse ? 1 : 0));
    EXPECT_EQ(r.card.reps, c.from->reps + 1);
    EXPECT_EQ(r.log.state, c.from->state);
    EXPECT_DOUBLE_EQ(r.log.elapsedDays, 10.0 / (24 * 60));
    // An answer that leads to Review gets a whole-day interval of at least one. Learning and
    // Relearning get scheduledDays 0 and the retry delay.
    if (c.to == CardState::Review) {
      EXPECT_GE(r.log.scheduledDays, 1);
      EXPECT_EQ(r.card.due, at + r.log.scheduledDays * kDayMs);
    } else {
      EXPECT_EQ(r.log.scheduledDays, 0);
      EXPECT_EQ(r.card.due, at + kRetryDelayMs);
    }
  }
}

// A Good one retry delay after an Again must raise stability, but by less than 5%, since almost no
// time has passed.
TEST(Fsrs, ARetryMinutesLaterBarelyMovesStability) {
  const CardScheduling learning = graded(createCard(kNow), Rating::Again, kNow);
  const CardScheduling again = graded(learning, Rating::Good, kNow + kRetryDelayMs);
  EXPECT_GT(again.stability, learning.stability);
  EXPECT_LT(again.stability, learning.stability * 1.05);
}

TEST(Fsrs, LaterGradingFollowsTheFormulas) {
  const CardScheduling review = graded(createCard(kNow), Rating::Good, kNow);
  // Five and a quarter days later, so schedule() is checked with a fractional elapsed time of
  // 5.25.
  const std::int64_t at = kNow + 5 * kDayMs + kDayMs / 4;
  const double elapsed = 5.25;
  const double r = forgettingCurve(elapsed, review.stability);
  for (Rating g : {Rating::Again, Rating::Hard, Rating::Good, Rating::Easy}) {
    SCOPED_TRACE(static_cast<int>(g));
    const ScheduleResult res = schedule(review, g, at);
    // schedule() must match nextMemoryState applied to the card's stability and difficulty at the
    // same elapsed days. It must also log the retrievability as it was before the answer.
    const MemoryState m =
        nextMemoryState(DEFAULT_FSRS_WEIGHTS, {review.stability, review.difficulty}, elapsed, g);
    EXPECT_DOUBLE_EQ(res.card.stability, m.stability);
    EXPECT_DOUBLE_EQ(res.card.difficulty, m.difficulty);
    EXPECT_DOUBLE_EQ(res.log.retrievability, r);
    EXPECT_DOUBLE_EQ(res.log.elapsedDays, elapsed);
  }
  // Forgetting never raises stability, and the answers order their intervals.
  EXPECT_LE(schedule(review, Rating::Again, at).card.stability, review.stability);
  const auto days = previewIntervals(review, at);
  // Hard may round to the same interval as Good, but Easy must be strictly longer.
  EXPECT_LE(days[1], days[2]);
  EXPECT_LT(days[2], days[3]);
}

// The card has a Review state from SM-2 but no stability, so its memory starts as on a first
// answer: Again gives stability w[0]. Lapses stay at 1, reps still counts up, and the sm2 state is
// carried through unchanged.
TEST(Fsrs, CardWithoutStabilityIsGradedAsFirstTime) {
  CardScheduling card = createCard(kNow);
  card.state = CardState::Review;  // graded by SM-2 before
  card.lastReview = kNow - 4 * kDayMs;
  card.reps = 3;
  card.lapses = 1;
  card.sm2 = Sm2State{2.2, 6, 2};
  const ScheduleResult r = schedule(card, Rating::Again, kNow);
  EXPECT_EQ(r.card.state, CardState::Learning);
  EXPECT_DOUBLE_EQ(r.card.stability, DEFAULT_FSRS_WEIGHTS[0]);
  EXPECT_EQ(r.card.lapses, 1);
  EXPECT_EQ(r.card.reps, 4);
  // Retrievability 1 and elapsed 4 days are logged from the stored lastReview even though there is
  // no stability.
  EXPECT_DOUBLE_EQ(r.log.retrievability, 1);
  EXPECT_DOUBLE_EQ(r.log.elapsedDays, 4);
  ASSERT_TRUE(r.card.sm2.has_value());
  EXPECT_EQ(r.card.sm2->interval, 6);
}

TEST(Fsrs, DifficultyStaysWithinBounds) {
  CardScheduling card = graded(createCard(kNow), Rating::Again, kNow);
  std::int64_t at = kNow;
  // Thirty daily Agains push difficulty towards its upper bound.
  for (int i = 0; i < 30; ++i) card = graded(card, Rating::Again, at += kDayMs);
  // Mean reversion towards D0(Easy) keeps repeated lapses just short of the cap.
  EXPECT_GT(card.difficulty, 9.8);
  EXPECT_LE(card.difficulty, 10);
  // Sixty Easy answers, each on its due date, keep lengthening the interval. Difficulty must stay
  // at or above 1, and the last interval within 36500 days.
  for (int i = 0; i < 60; ++i) card = graded(card, Rating::Easy, at = card.due);
  EXPECT_GE(card.difficulty, 1);
  EXPECT_LE(card.due - at, 36500 * kDayMs);
}

}  // namespace
}  // namespace mirel::srs
