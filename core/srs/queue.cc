/*
 * Builds a review session from a flat card list. Cards of another language or inactive cards are
 * skipped, the rest are split into new and due reviews, each list is cut to its limit in a
 * deterministic order, siblings are spread within each list, and the reviews come before the new
 * cards. The counts, mastery levels, leech test and language list are separate pure reads over the
 * same cards; isActiveCard is the shared notion of "showable now" used by both the queue and the
 * counts.
 */
#include "core/srs/queue.h"

#include <algorithm>
#include <set>

namespace mirel::srs {

// A card whose buriedUntil equals now is active again.
bool isActiveCard(const Card& card, std::int64_t now) {
  if (card.suspended.value_or(false)) return false;
  return !card.buriedUntil || *card.buriedUntil <= now;
}

// Greedy and quadratic: each step scans from the first untaken card for one of another note. Trace
// for a1 a2 a3 b1: a1, then b1, then a2; only A remains, so the last step falls back to a3. The
// reserve keeps out from reallocating, which keeps lastNote valid. The while loop stops because
// fewer than cards.size() cards are taken.
std::vector<Card> spreadSiblings(std::vector<Card> cards) {
  std::vector<Card> out;
  out.reserve(cards.size());
  std::vector<bool> taken(cards.size(), false);
  std::size_t firstFree = 0;
  const std::string* lastNote = nullptr;
  for (std::size_t n = 0; n < cards.size(); ++n) {
    while (taken[firstFree]) ++firstFree;
    std::size_t pick = firstFree;
    if (lastNote != nullptr) {
      for (std::size_t i = firstFree; i < cards.size(); ++i) {
        if (!taken[i] && cards[i].noteId != *lastNote) {
          pick = i;
          break;
        }
      }
    }
    taken[pick] = true;
    out.push_back(std::move(cards[pick]));
    lastNote = &out.back().noteId;
  }
  return out;
}

// The lists hold pointers into cards, so cards must outlive this call. Cards that are neither new
// nor due yet are in neither list.
std::vector<Card> buildReviewQueue(const std::vector<Card>& cards, std::int64_t now,
                                   const QueueLimits& limits,
                                   const std::optional<std::string>& lang) {
  std::vector<const Card*> reviews;
  std::vector<const Card*> fresh;
  for (const Card& c : cards) {
    if (lang && c.lang != *lang) continue;
    if (!isActiveCard(c, now)) continue;
    if (c.scheduling.state == CardState::New) {
      fresh.push_back(&c);
    } else if (c.scheduling.due <= now) {
      reviews.push_back(&c);
    }
  }
  // A zero or negative limit takes nothing. Only the first n are sorted, then copied out by value.
  auto take = [](std::vector<const Card*>& list, std::int64_t limit, auto less) {
    const std::size_t n = limit <= 0 ? 0 : std::min(list.size(), static_cast<std::size_t>(limit));
    std::partial_sort(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(n), list.end(),
                      less);
    std::vector<Card> out;
    out.reserve(n);
    for (std::size_t i = 0; i < n; ++i) out.push_back(*list[i]);
    return out;
  };
  // Ties keep the stored order, as a stable sort would.
  auto byDue = [&](const Card* a, const Card* b) {
    if (a->scheduling.due != b->scheduling.due) return a->scheduling.due < b->scheduling.due;
    return a < b;
  };
  auto byCreated = [&](const Card* a, const Card* b) {
    if (a->createdAt != b->createdAt) return a->createdAt < b->createdAt;
    return a < b;
  };
  // Reviews and new cards are spread separately, so the last review and the first new card may
  // share a note.
  std::vector<Card> queue = spreadSiblings(take(reviews, limits.maxReviews, byDue));
  std::vector<Card> spreadNew = spreadSiblings(take(fresh, limits.newPerDay, byCreated));
  queue.insert(queue.end(), std::make_move_iterator(spreadNew.begin()),
               std::make_move_iterator(spreadNew.end()));
  return queue;
}

// Suspension is checked first, so a card that is both suspended and buried counts once, as
// suspended. A buried card counts only in total.
CardCounts cardCounts(const std::vector<Card>& cards, std::int64_t now) {
  CardCounts counts;
  counts.total = static_cast<std::int64_t>(cards.size());
  for (const Card& c : cards) {
    if (c.suspended.value_or(false)) {
      ++counts.suspended;
      continue;
    }
    if (!isActiveCard(c, now)) continue;
    if (c.scheduling.state == CardState::New) {
      ++counts.newCount;
    } else if (c.scheduling.due <= now) {
      ++counts.due;
    }
  }
  return counts;
}

// Any state other than New, Learning or Relearning is graded by days. For example, an SM-2
// interval of 6 is "young" even with stability 500.
std::string_view masteryLevel(const Card& card) {
  const auto state = card.scheduling.state;
  if (state == CardState::New) return MASTERY_LEVELS[0];
  if (state == CardState::Learning || state == CardState::Relearning) return MASTERY_LEVELS[1];
  const double days = card.scheduling.sm2 ? static_cast<double>(card.scheduling.sm2->interval)
                                          : card.scheduling.stability;
  if (days >= 180) return MASTERY_LEVELS[4];
  if (days >= 21) return MASTERY_LEVELS[3];
  return MASTERY_LEVELS[2];
}

// masteryLevel returns an element of MASTERY_LEVELS, so each card matches exactly one slot.
std::array<std::int64_t, 5> masteryBreakdown(const std::vector<Card>& cards) {
  std::array<std::int64_t, 5> counts{};
  for (const Card& c : cards) {
    const auto level = masteryLevel(c);
    for (std::size_t i = 0; i < MASTERY_LEVELS.size(); ++i) {
      if (MASTERY_LEVELS[i] == level) ++counts[i];
    }
  }
  return counts;
}

// Reaching the threshold exactly counts: 8 lapses is a leech under the default.
bool isLeech(const Card& card, std::int64_t threshold) {
  return card.scheduling.lapses >= threshold;
}

std::vector<std::string> deckLangs(const std::vector<Card>& cards) {
  std::vector<std::string> out;
  std::set<std::string> seen;
  for (const Card& c : cards) {
    if (seen.insert(c.lang).second) out.push_back(c.lang);
  }
  return out;
}

}  // namespace mirel::srs
