// One grading of one card, as the card database stores it and as other
// devices replay it.
#pragma once

#include <cstdint>
#include <string>

#include "core/srs/card.h"

namespace mirel::srs {

struct ReviewLog {
  std::string id;      // random UUID; empty until the caller stores the log
  std::string cardId;  // empty until the caller stores the log
  Rating rating = Rating::Good;
  std::int64_t reviewedAt = 0;
  CardState state = CardState::New;  // the card's state before this grading
  double retrievability = 0;         // FSRS recall probability then; always 0 for SM-2
  double elapsedDays = 0;            // since the previous grading; 0 for a first grading
  std::int64_t scheduledDays = 0;    // 0 when the card comes back in a few minutes
};

}  // namespace mirel::srs
