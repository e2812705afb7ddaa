// Which cards a review session shows and in what order, the deck's counts,
// and how well each card is known. Pure functions over card lists.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/srs/card.h"
#include "core/srs/scheduling_settings.h"

namespace mirel::srs {

inline constexpr std::int64_t LEECH_LAPSES = 8;
inline constexpr QueueLimits DEFAULT_QUEUE_LIMITS = {20, 200};
inline constexpr std::array<std::string_view, 5> MASTERY_LEVELS = {"new", "learning", "young",
                                                                   "mature", "mastered"};

// Not suspended and not buried at `now`.
bool isActiveCard(const Card& card, std::int64_t now);

// Due reviews (by due time, at most maxReviews) then new cards (by creation,
// at most newPerDay), each list with siblings spread apart. A language keeps
// only its cards; none reviews every language together.
std::vector<Card> buildReviewQueue(const std::vector<Card>& cards, std::int64_t now,
                                   const QueueLimits& limits,
                                   const std::optional<std::string>& lang = std::nullopt);

// Repeatedly the first remaining card of another note than the last one
// taken, or the first remaining card when every remaining one shares it.
std::vector<Card> spreadSiblings(std::vector<Card> cards);

struct CardCounts {
  std::int64_t total = 0;
  std::int64_t suspended = 0;  // counted first, in no other count
  std::int64_t newCount = 0;   // active and new
  std::int64_t due = 0;        // active, not new, due by now
  bool operator==(const CardCounts&) const = default;
};

CardCounts cardCounts(const std::vector<Card>& cards, std::int64_t now);

// "new", "learning" (learning or relearning), then by interval in days (SM-2
// interval when the card has SM-2 data, else FSRS stability): "mastered" from
// 180, "mature" from 21, else "young".
std::string_view masteryLevel(const Card& card);

// Counts per level, in MASTERY_LEVELS order.
std::array<std::int64_t, 5> masteryBreakdown(const std::vector<Card>& cards);

bool isLeech(const Card& card, std::int64_t threshold = LEECH_LAPSES);

// Distinct languages in first-seen order.
std::vector<std::string> deckLangs(const std::vector<Card>& cards);

}  // namespace mirel::srs
