// Grading whole cards with the scheduler the user picked, rebuilding a card
// from its review history, and the day arithmetic of review sessions.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/srs/card.h"
#include "core/srs/fsrs.h"
#include "core/srs/review_log.h"

namespace mirel::srs {

enum class Engine { Fsrs, Sm2 };

struct ReviewOptions {
  Engine engine = Engine::Fsrs;
  FsrsParams fsrsParams = DEFAULT_FSRS_PARAMS;  // used by FSRS only
};

struct ReviewResult {
  Card card;
  ReviewLog log;  // without `id` and `cardId`
};

// Each engine keeps its own fields: SM-2 leaves stability and difficulty alone
// (so FSRS later treats the card as never scheduled) and FSRS leaves `sm2`
// alone. Under SM-2 every Again is a lapse; under FSRS an Again on a new card
// is not.
ReviewResult applyReview(const Card& card, Rating rating, std::int64_t now,
                         const ReviewOptions& options);

struct LoggedRating {
  std::string id;
  Rating rating = Rating::Good;
  std::int64_t reviewedAt = 0;
};

// The card rebuilt from its whole history with today's options, whatever
// engine graded it at the time: a fresh card (identity, `suspended` and
// `buriedUntil` kept, `sm2` dropped) graded in time order, equal times by log
// id. Without logs the card is returned as it is.
Card replayCardScheduling(const Card& card, std::vector<LoggedRating> logs,
                          const ReviewOptions& options);

// Local calendar day of `time`; `tzOffsetMinutes` is how far local time is
// behind UTC (UTC+8 is -480), as the platform reports it.
std::int64_t localDayNumber(std::int64_t time, std::int64_t tzOffsetMinutes);

// The next midnight in UTC after `now`.
std::int64_t nextDayStart(std::int64_t now);

}  // namespace mirel::srs
