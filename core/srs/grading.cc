/*
 * Grades one card with applyReview and wraps the result for the review session. The log gets a
 * fresh id and the card's id, and the leech rule may suspend the card. An Again on a card left
 * unsuspended is marked for requeue.
 */
#include "core/srs/grading.h"

#include "core/srs/queue.h"
#include "core/storage/settings_store.h"

namespace mirel::srs {

GradeOutcome gradeCard(const Card& card, Rating rating, std::int64_t now,
                       const ReviewOptions& options) {
  ReviewResult result = applyReview(card, rating, now, options);
  GradeOutcome out{std::move(result.card), std::move(result.log), false, false};
  out.log.id = randomUuid();
  out.log.cardId = card.id;
  out.leech = rating == Rating::Again && !isLeech(card) && isLeech(out.card);
  if (out.leech) out.card.suspended = true;
  // Computed after the leech step, so a card suspended by this answer is not requeued.
  out.requeue = rating == Rating::Again && !out.card.suspended.value_or(false);
  return out;
}

Card buryCard(Card card, std::int64_t now) {
  card.buriedUntil = nextDayStart(now);
  return card;
}

Card suspendCard(Card card) {
  card.suspended = true;
  return card;
}

}  // namespace mirel::srs
