/*
 * Tests SM-2 on sequences of ratings from DEFAULT_SM2, the ease step of each rating, the rounding
 * and one-day minimum of long intervals, and the preview of a fresh card. In a sequence, each
 * grading happens at the previous due time and takes the previous result's state.
 */
#include "core/srs/sm2.h"

#include <gtest/gtest.h>

#include <vector>

namespace mirel::srs {
namespace {

constexpr std::int64_t kNow = 1'700'000'000'000;

TEST(Sm2, GradingSequences) {
  struct Case {
    const char* name;
    std::vector<Rating> ratings;
    std::vector<std::int64_t> intervals;  // after each grading
    double ease;                          // at the end
  };
  const Case cases[] = {
      {"good thrice", {Rating::Good, Rating::Good, Rating::Good}, {1, 6, 15}, 2.5},
      {"hard passes", {Rating::Hard}, {1}, 2.36},
      {"easy raises ease", {Rating::Easy, Rating::Easy, Rating::Easy}, {1, 6, 16}, 2.8},
      {"again resets", {Rating::Good, Rating::Good, Rating::Again}, {1, 6, 0}, 2.18},
      {"again then good starts over", {Rating::Good, Rating::Again, Rating::Good}, {1, 0, 1}, 2.18},
      {"ease floor",
       {Rating::Again, Rating::Again, Rating::Again, Rating::Again, Rating::Again},
       {0, 0, 0, 0, 0},
       1.3},
      {"interval uses the old ease", {Rating::Good, Rating::Good, Rating::Hard}, {1, 6, 15}, 2.36},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Sm2State s = DEFAULT_SM2;
    std::int64_t at = kNow;
    for (std::size_t i = 0; i < c.ratings.size(); ++i) {
      const Sm2Result r = scheduleSm2(s, c.ratings[i], at);
      EXPECT_EQ(r.sm2.interval, c.intervals[i]) << "grading " << i;
      EXPECT_EQ(r.scheduledDays, c.intervals[i]);
      if (c.ratings[i] == Rating::Again) {
        EXPECT_EQ(r.state, CardState::Relearning);
        EXPECT_EQ(r.sm2.reps, 0);
        EXPECT_EQ(r.due, at + kRetryDelayMs);
      } else {
        EXPECT_EQ(r.state, CardState::Review);
        EXPECT_EQ(r.sm2.reps, s.reps + 1);
        EXPECT_EQ(r.due, at + r.sm2.interval * kDayMs);
      }
      s = r.sm2;
      at = r.due;
    }
    EXPECT_NEAR(s.ease, c.ease, 1e-12);
  }
}

TEST(Sm2, EaseStepsPerRating) {
  const double steps[] = {-0.32, -0.14, 0, 0.10};
  for (int g = 1; g <= 4; ++g) {
    const Sm2Result r = scheduleSm2(DEFAULT_SM2, static_cast<Rating>(g), kNow);
    EXPECT_NEAR(r.sm2.ease, 2.5 + steps[g - 1], 1e-12) << g;
  }
  // 1.4 - 0.32 = 1.08, which is raised to the floor of 1.3.
  EXPECT_DOUBLE_EQ(scheduleSm2({1.4, 10, 3}, Rating::Again, kNow).sm2.ease, 1.3);
}

TEST(Sm2, LongIntervalsRoundHalfUpAndNeverFallBelowOneDay) {
  // 5 × 2.5 = 12.5 rounds up to 13.
  EXPECT_EQ(scheduleSm2({2.5, 5, 2}, Rating::Good, kNow).sm2.interval, 13);
  // reps goes from 5 to 6, so the interval is 0 * 1.3 = 0, raised to one day.
  EXPECT_EQ(scheduleSm2({1.3, 0, 5}, Rating::Good, kNow).sm2.interval, 1);
}

TEST(Sm2, PreviewOfAFreshCard) {
  // Again retries on the same day, giving 0 days, while Hard, Good and Easy all give the first
  // interval of 1 day.
  const std::array<std::int64_t, 4> expected = {0, 1, 1, 1};
  EXPECT_EQ(previewSm2Intervals(DEFAULT_SM2, kNow), expected);
}

}  // namespace
}  // namespace mirel::srs
