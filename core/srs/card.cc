/*
 * Conversions for ratings and card states, creation of a card due at once, and the day arithmetic
 * used by the schedulers.
 */
#include "core/srs/card.h"

#include <algorithm>
#include <cmath>

namespace mirel::srs {

std::optional<Rating> ratingFromValue(std::int64_t value) {
  // Values outside 1…4 are rejected, so the cast never produces a Rating without a name.
  if (value < 1 || value > 4) return std::nullopt;
  return static_cast<Rating>(value);
}

std::string_view cardStateName(CardState state) {
  switch (state) {
    case CardState::New:
      return "new";
    case CardState::Learning:
      return "learning";
    case CardState::Review:
      return "review";
    case CardState::Relearning:
      return "relearning";
  }
  // Reached only by a value outside the four enumerators, which falls back to "new".
  return "new";
}

std::optional<CardState> parseCardState(std::string_view name) {
  for (CardState s :
       {CardState::New, CardState::Learning, CardState::Review, CardState::Relearning}) {
    if (cardStateName(s) == name) return s;
  }
  return std::nullopt;
}

CardScheduling createCard(std::int64_t now) {
  CardScheduling card;
  card.due = now;
  return card;
}

double elapsedDays(std::int64_t from, std::int64_t to) {
  // Clamping at zero means a `to` earlier than `from` counts as no time passed.
  return std::max(0.0, static_cast<double>(to - from) / static_cast<double>(kDayMs));
}

double roundHalfUp(double x) {
  // x - floor(x) is exact, unlike floor(x + 0.5), which rounds 0.49999999999999994 up.
  const double down = std::floor(x);
  // For example, -2.5 has floor -3 and a difference of 0.5, so the result is -2.
  return x - down >= 0.5 ? down + 1 : down;
}

}  // namespace mirel::srs
