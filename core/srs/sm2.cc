/*
 * Computes the SM-2 result of one rating and the day counts each rating would give. Again resets
 * the run, and the card comes back after kRetryDelayMs. A pass lengthens the interval from the
 * previous one. Every rating moves the ease, which never falls below 1.3.
 */
#include "core/srs/sm2.h"

#include <algorithm>

namespace mirel::srs {

Sm2Result scheduleSm2(const Sm2State& s, Rating rating, std::int64_t now) {
  // Rating values 1 to 4 become SM-2 quality 2 to 5, so only Again falls below the pass mark of 3.
  const int q = static_cast<int>(rating) + 1;  // Again 2 … Easy 5
  Sm2Result out;
  if (q < 3) {
    out.sm2.reps = 0;
    out.sm2.interval = 0;
    out.state = CardState::Relearning;
  } else {
    out.sm2.reps = s.reps + 1;
    if (out.sm2.reps == 1) {
      out.sm2.interval = 1;
    } else if (out.sm2.reps == 2) {
      out.sm2.interval = 6;
    } else {
      // Uses the interval and ease from before this grading changes them: 6 days at ease 2.5 gives
      // 15.
      out.sm2.interval = std::max<std::int64_t>(
          1, static_cast<std::int64_t>(roundHalfUp(static_cast<double>(s.interval) * s.ease)));
    }
    out.state = CardState::Review;
  }
  const int miss = 5 - q;
  // miss counts the steps below Easy. For Hard, miss is 2, which gives 0.1 - 2 * (0.08 + 0.04) =
  // -0.14.
  out.sm2.ease = std::max(1.3, s.ease + (0.1 - miss * (0.08 + miss * 0.02)));
  out.due = out.sm2.interval > 0 ? now + out.sm2.interval * kDayMs : now + kRetryDelayMs;
  out.scheduledDays = out.sm2.interval;
  return out;
}

std::array<std::int64_t, 4> previewSm2Intervals(const Sm2State& state, std::int64_t now) {
  std::array<std::int64_t, 4> days{};
  // Each Rating value from 1 to 4 is graded from the same starting state, Again first.
  for (int g = 1; g <= 4; ++g) {
    days[g - 1] = scheduleSm2(state, static_cast<Rating>(g), now).scheduledDays;
  }
  return days;
}

}  // namespace mirel::srs
