// One answer in a review session: the card scheduled by the engine in use,
// its log, and the leech rule; and the two ways to set a card aside.
#pragma once

#include <cstdint>

#include "core/srs/card.h"
#include "core/srs/review.h"
#include "core/srs/review_log.h"

namespace mirel::srs {

struct GradeOutcome {
  Card card;      // scheduled; `suspended` when it just became a leech
  ReviewLog log;  // with a new `id` and the card's id
  bool leech = false;
  // An Again that did not suspend the card: it comes back in this session.
  bool requeue = false;
};

// The leech rule fires only on the Again that brings the lapses to the
// threshold, so a card the user unsuspends is not suspended again by its
// next answer.
GradeOutcome gradeCard(const Card& card, Rating rating, std::int64_t now,
                       const ReviewOptions& options);

// Out of every session until the next UTC midnight.
Card buryCard(Card card, std::int64_t now);
Card suspendCard(Card card);

}  // namespace mirel::srs
