/*
 * Implements the FSRS formulas and applies them to a card's scheduling fields. When a card has no
 * stability, initial values are used. Otherwise the recall or forget formula moves stability and
 * difficulty, using the retrievability at the moment of grading. schedule then sets the due time,
 * either whole days from nextInterval or a short retry, and fills a review log. previewIntervals
 * repeats schedule once per rating.
 */
#include "core/srs/fsrs.h"

#include <algorithm>
#include <cmath>

namespace mirel::srs {
namespace {

double clamp(double x, double lo, double hi) { return std::min(std::max(x, lo), hi); }

double grade(Rating rating) { return static_cast<double>(static_cast<int>(rating)); }

}  // namespace

// Changing DECAY fails the build here rather than silently skewing forgettingCurve, which
// hard-codes the square root.
static_assert(DECAY == -0.5, "forgettingCurve takes the power as a square root");

// When elapsed equals stability the result is 1/sqrt(1 + FACTOR) = 1/sqrt(100/81) = 0.9. Stability
// is thus the number of days until recall falls to 90%.
double forgettingCurve(double elapsed, double stability) {
  // x^-0.5 as 1/sqrt(x): the same value to the last bit or so, at a fraction of pow's cost.
  return 1 / std::sqrt(1 + FACTOR * elapsed / stability);
}

double initialDifficulty(const FsrsWeights& w, Rating rating) {
  return clamp(w[4] - std::exp(w[5] * (grade(rating) - 1)) + 1, 1, 10);
}

double initialStability(const FsrsWeights& w, Rating rating) {
  return std::max(w[static_cast<int>(rating) - 1], 0.1);
}

double nextDifficulty(const FsrsWeights& w, double d, Rating rating) {
  const double damped = d + (10 - d) / 9 * (-w[6] * (grade(rating) - 3));
  return clamp(w[7] * initialDifficulty(w, Rating::Easy) + (1 - w[7]) * damped, 1, 10);
}

double nextRecallStability(const FsrsWeights& w, double d, double s, double r, Rating rating) {
  const double hard = rating == Rating::Hard ? w[15] : 1;
  const double easy = rating == Rating::Easy ? w[16] : 1;
  return s * (1 + std::exp(w[8]) * (11 - d) * std::pow(s, -w[9]) * (std::exp(w[10] * (1 - r)) - 1) *
                      hard * easy);
}

double nextForgetStability(const FsrsWeights& w, double d, double s, double r) {
  const double forgotten =
      w[11] * std::pow(d, -w[12]) * (std::pow(s + 1, w[13]) - 1) * std::exp(w[14] * (1 - r));
  return std::min(forgotten, s);
}

MemoryState nextMemoryState(const FsrsWeights& w, MemoryState memory, double elapsed,
                            Rating rating) {
  // A non-positive stability means the card was never scheduled, so the elapsed time is ignored
  // and the initial values apply.
  if (memory.stability <= 0) {
    return {initialStability(w, rating), initialDifficulty(w, rating)};
  }
  const double r = forgettingCurve(std::max(0.0, elapsed), memory.stability);
  const double s = rating == Rating::Again
                       ? nextForgetStability(w, memory.difficulty, memory.stability, r)
                       : nextRecallStability(w, memory.difficulty, memory.stability, r, rating);
  return {s, nextDifficulty(w, memory.difficulty, rating)};
}

std::int64_t nextInterval(double stability, const FsrsParams& params) {
  // The retention factor first, so that at 0.9 it is exactly 1 and the
  // interval is the rounded stability.
  const double modifier = (std::pow(params.requestRetention, 1 / DECAY) - 1) / FACTOR;
  // With the default weights, a new card graded Good gets stability 3.173, which rounds to 3 days,
  // and Easy's 15.69105 gives 16. The clamp lifts anything under one day to 1.
  const double days = clamp(roundHalfUp(stability * modifier), 1, params.maximumInterval);
  return static_cast<std::int64_t>(days);
}

double retrievability(const CardScheduling& card, std::int64_t now) {
  if (card.stability <= 0 || !card.lastReview) return card.state == CardState::New ? 0 : 1;
  return forgettingCurve(elapsedDays(*card.lastReview, now), card.stability);
}

ScheduleResult schedule(const CardScheduling& card, Rating rating, std::int64_t now,
                        const FsrsParams& params) {
  const FsrsWeights& w = params.w;
  // Both values come from the card before grading. They feed the stability update and are kept in
  // the log.
  const double r = retrievability(card, now);
  const double elapsed = card.lastReview ? elapsedDays(*card.lastReview, now) : 0;

  ScheduleResult out{card, {}};
  CardScheduling& next = out.card;
  // A card in any state that lacks a stability is treated as new. This keeps a zero stability out
  // of the update formulas, which divide by it and raise it to a negative power.
  if (card.state == CardState::New || card.stability <= 0) {
    next.difficulty = initialDifficulty(w, rating);
    next.stability = initialStability(w, rating);
    next.state = rating == Rating::Again ? CardState::Learning : CardState::Review;
  } else {
    next.difficulty = nextDifficulty(w, card.difficulty, rating);
    if (rating == Rating::Again) {
      next.stability = nextForgetStability(w, card.difficulty, card.stability, r);
      // Only an Again on a card that already has a stability counts as a lapse. An Again on a new
      // card does not.
      next.lapses = card.lapses + 1;
      next.state = CardState::Relearning;
    } else {
      next.stability = nextRecallStability(w, card.difficulty, card.stability, r, rating);
      next.state = CardState::Review;
    }
  }

  // This stays 0 for Learning and Relearning, which return after kRetryDelayMs. That 0 is what
  // previews report for Again.
  std::int64_t scheduledDays = 0;
  if (next.state == CardState::Review) {
    scheduledDays = nextInterval(next.stability, params);
    next.due = now + scheduledDays * kDayMs;
  } else {
    next.due = now + kRetryDelayMs;
  }
  next.lastReview = now;
  next.reps = card.reps + 1;

  out.log.rating = rating;
  out.log.reviewedAt = now;
  // The log records the state before grading, not the new one.
  out.log.state = card.state;
  out.log.retrievability = r;
  out.log.elapsedDays = elapsed;
  out.log.scheduledDays = scheduledDays;
  return out;
}

std::array<std::int64_t, 4> previewIntervals(const CardScheduling& card, std::int64_t now,
                                             const FsrsParams& params) {
  std::array<std::int64_t, 4> days{};
  for (int g = 1; g <= 4; ++g) {
    // Each preview is a full schedule run on the same unchanged card, so the four results do not
    // affect one another.
    days[g - 1] = schedule(card, static_cast<Rating>(g), now, params).log.scheduledDays;
  }
  return days;
}

}  // namespace mirel::srs
