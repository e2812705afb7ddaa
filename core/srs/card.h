// The scheduling state that every flashcard carries, shared by both schedulers.
//
// All times are epoch milliseconds. Intervals are whole days counted from the
// moment of grading, not from a calendar day boundary: a card given one day is
// due exactly 24 hours after it was graded.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace mirel::srs {

inline constexpr std::int64_t kDayMs = 86'400'000;
// Where a failed card comes back: no separate learning steps, just a short wait.
inline constexpr std::int64_t kRetryDelayMs = 300'000;

enum class Rating : int { Again = 1, Hard = 2, Good = 3, Easy = 4 };

// A rating from its value 1…4; nullopt for anything else.
std::optional<Rating> ratingFromValue(std::int64_t value);

// "learning" only follows an Again on the first grading; "relearning" is a lapse.
enum class CardState { New, Learning, Review, Relearning };

std::string_view cardStateName(CardState state);  // "new", "learning", …
std::optional<CardState> parseCardState(std::string_view name);

struct Sm2State {
  double ease = 2.5;
  std::int64_t interval = 0;  // days
  std::int64_t reps = 0;      // successful gradings in a row
};

inline constexpr Sm2State DEFAULT_SM2 = {2.5, 0, 0};

// The fields a scheduler reads and writes. `stability` 0 means that FSRS has
// never scheduled the card; `sm2` stays absent until SM-2 first grades it.
struct CardScheduling {
  CardState state = CardState::New;
  double stability = 0;
  double difficulty = 0;
  std::int64_t due = 0;
  std::optional<std::int64_t> lastReview;
  std::int64_t reps = 0;    // gradings by either scheduler
  std::int64_t lapses = 0;  // each scheduler decides what counts
  std::optional<Sm2State> sm2;
};

// A flashcard: who it belongs to plus its scheduling state.
struct Card {
  std::string id;
  std::string noteId;
  std::string lang;
  std::string type;
  std::int64_t createdAt = 0;
  CardScheduling scheduling;
  std::optional<bool> suspended;
  std::optional<std::int64_t> buriedUntil;
};

// The starting scheduling fields of a card created at `now` (due at once).
CardScheduling createCard(std::int64_t now);

// Fractional days from `from` to `to`, never negative.
double elapsedDays(std::int64_t from, std::int64_t to);

// JavaScript's Math.round: nearest integer, halves rounded up (-2.5 gives -2).
double roundHalfUp(double x);

}  // namespace mirel::srs
