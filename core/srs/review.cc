/*
 * Grades a whole card with SM-2 or FSRS, rebuilds a card by regrading its logged ratings from a
 * fresh start, and does the millisecond day arithmetic that review sessions use. applyReview picks
 * the engine. The SM-2 path builds the new card and its log itself, while the FSRS path takes both
 * from schedule. replayCardScheduling sorts the logs and feeds them back through applyReview one
 * at a time.
 */
#include "core/srs/review.h"

#include <algorithm>
#include <utility>

#include "core/srs/sm2.h"

namespace mirel::srs {
namespace {

// Division that rounds toward negative infinity, where C++ truncates toward zero. For example
// floorDiv(-1, kDayMs) gives -1 rather than 0, so a time just before the epoch lands on the
// previous day.
std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
  std::int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

// Works on a copy of the card and changes only the sm2 state, the state, due time and the shared
// counters, so stability and difficulty stay as they were.
ReviewResult applySm2(const Card& card, Rating rating, std::int64_t now) {
  const CardScheduling& before = card.scheduling;
  const Sm2Result r = scheduleSm2(before.sm2.value_or(DEFAULT_SM2), rating, now);
  ReviewResult out{card, {}};
  CardScheduling& after = out.card.scheduling;
  after.sm2 = r.sm2;
  after.state = r.state;
  after.due = r.due;
  after.lastReview = now;
  // The card-level reps counts every grading. sm2.reps is different: an Again resets it to 0.
  after.reps = before.reps + 1;
  if (rating == Rating::Again) after.lapses = before.lapses + 1;

  out.log.rating = rating;
  out.log.reviewedAt = now;
  out.log.state = before.state;
  out.log.retrievability = 0;
  // A card never reviewed before has no lastReview, so its first log records 0 elapsed days.
  out.log.elapsedDays = before.lastReview ? elapsedDays(*before.lastReview, now) : 0;
  out.log.scheduledDays = r.scheduledDays;
  return out;
}

}  // namespace

ReviewResult applyReview(const Card& card, Rating rating, std::int64_t now,
                         const ReviewOptions& options) {
  if (options.engine == Engine::Sm2) return applySm2(card, rating, now);
  ScheduleResult r = schedule(card.scheduling, rating, now, options.fsrsParams);
  ReviewResult out{card, std::move(r.log)};
  // The whole scheduling record is replaced by what schedule returns.
  out.card.scheduling = std::move(r.card);
  return out;
}

Card replayCardScheduling(const Card& card, std::vector<LoggedRating> logs,
                          const ReviewOptions& options) {
  if (logs.empty()) return card;
  Card fresh;
  fresh.id = card.id;
  fresh.noteId = card.noteId;
  fresh.lang = card.lang;
  fresh.type = card.type;
  fresh.createdAt = card.createdAt;
  fresh.suspended = card.suspended;
  fresh.buriedUntil = card.buriedUntil;
  // Starting again from the creation time drops the old counters and sm2 state, so only the logs
  // decide the result.
  fresh.scheduling = createCard(card.createdAt);

  // logs is a by-value copy, so sorting it leaves the caller's vector alone. Equal times fall back
  // to the string order of the ids, so the same history always replays in the same order.
  std::sort(logs.begin(), logs.end(), [](const LoggedRating& a, const LoggedRating& b) {
    if (a.reviewedAt != b.reviewedAt) return a.reviewedAt < b.reviewedAt;
    return a.id < b.id;
  });
  for (const LoggedRating& log : logs) {
    // Each log is graded with the options given now, not with the engine that graded it at the
    // time.
    fresh = applyReview(fresh, log.rating, log.reviewedAt, options).card;
  }
  return fresh;
}

std::int64_t localDayNumber(std::int64_t time, std::int64_t tzOffsetMinutes) {
  // Subtracting the offset turns UTC into local wall-clock time before the division. With -480
  // (UTC+8) a time moves 8 hours forward, so 16:00 UTC counts on the next local day.
  return floorDiv(time - tzOffsetMinutes * 60'000, kDayMs);
}

// Even an exact midnight moves a full day on: nextDayStart(kDayMs) is 2 * kDayMs, and
// nextDayStart(-1) is 0.
std::int64_t nextDayStart(std::int64_t now) { return kDayMs * floorDiv(now, kDayMs) + kDayMs; }

}  // namespace mirel::srs
