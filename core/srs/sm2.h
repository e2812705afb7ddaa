// SM-2, the classic scheduler: an ease factor per card, intervals of 1 and 6
// days, then the previous interval times the ease.
#pragma once

#include <array>
#include <cstdint>

#include "core/srs/card.h"

namespace mirel::srs {

struct Sm2Result {
  Sm2State sm2;
  CardState state = CardState::Review;  // "relearning" after Again
  std::int64_t due = 0;
  std::int64_t scheduledDays = 0;  // 0: back in five minutes
};

// The ease changes on every grading, Again included (Easy +0.10, Good ±0,
// Hard −0.14, Again −0.32), and never falls below 1.3.
Sm2Result scheduleSm2(const Sm2State& state, Rating rating, std::int64_t now);

// scheduledDays per rating, Again first.
std::array<std::int64_t, 4> previewSm2Intervals(const Sm2State& state, std::int64_t now);

}  // namespace mirel::srs
