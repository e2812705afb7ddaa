/*
 * Tests the queue functions on cards built by two helpers: reviewCard makes a card in Review state
 * due at a given time, and newCard makes a new card. All times are set relative to kNow. The tests
 * cover sibling spreading, limits and their order, exclusion of suspended, buried and
 * foreign-language cards, the deck counts, the mastery thresholds, leeches and language listing.
 */
#include "core/srs/queue.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace mirel::srs {
namespace {

// The fixed current time for every test; due and burial times are given as offsets from it.
constexpr std::int64_t kNow = 1'700'000'000'000;

// A stability of 5 grades the card "young" unless a test changes it.
Card reviewCard(std::string id, std::string note, std::int64_t due) {
  Card c;
  c.id = std::move(id);
  c.noteId = std::move(note);
  c.lang = "en";
  c.type = "recognition";
  c.scheduling.state = CardState::Review;
  c.scheduling.due = due;
  c.scheduling.stability = 5;
  return c;
}

// The tests rely on createCard giving a new state, since these cards must land in the new-card
// list.
Card newCard(std::string id, std::string note, std::int64_t createdAt) {
  Card c;
  c.id = std::move(id);
  c.noteId = std::move(note);
  c.lang = "en";
  c.type = "recognition";
  c.createdAt = createdAt;
  c.scheduling = createCard(createdAt);
  return c;
}

std::vector<std::string> ids(const std::vector<Card>& cards) {
  std::vector<std::string> out;
  for (const auto& c : cards) out.push_back(c.id);
  return out;
}

// Three A cards and one B can be separated only once, so a2 and a3 end up adjacent.
TEST(SpreadSiblings, SpreadsOnlyAsFarAsPossible) {
  const std::vector<Card> cards = {reviewCard("a1", "A", 1), reviewCard("a2", "A", 2),
                                   reviewCard("a3", "A", 3), reviewCard("b1", "B", 4)};
  EXPECT_EQ(ids(spreadSiblings(cards)), (std::vector<std::string>{"a1", "b1", "a2", "a3"}));
  EXPECT_TRUE(spreadSiblings({}).empty());
}

// The limits are read here as new cards first, then reviews: {2, 200} gives two new cards and all
// due reviews. "later" is not due yet, and r1 precedes r2 because it is due earlier. Zero or
// negative limits give nothing.
TEST(ReviewQueue, ReviewsThenNewWithLimits) {
  const std::vector<Card> cards = {
      newCard("n2", "N2", 20),
      reviewCard("r2", "R2", kNow - 10),
      newCard("n1", "N1", 10),
      reviewCard("r1", "R1", kNow - 20),
      reviewCard("later", "L", kNow + 1),
      newCard("n3", "N3", 30),
  };
  EXPECT_EQ(ids(buildReviewQueue(cards, kNow, {2, 200})),
            (std::vector<std::string>{"r1", "r2", "n1", "n2"}));
  EXPECT_EQ(ids(buildReviewQueue(cards, kNow, {0, 1})), (std::vector<std::string>{"r1"}));
  EXPECT_EQ(ids(buildReviewQueue(cards, kNow, {1, 0})), (std::vector<std::string>{"n1"}));
  EXPECT_EQ(ids(buildReviewQueue(cards, kNow, {1, -5})), (std::vector<std::string>{"n1"}));
}

// buriedUntil equal to kNow is already unburied. Without a language, "g" leads because it is due
// earlier. With "en", only "u" remains.
TEST(ReviewQueue, SkipsSuspendedBuriedAndOtherLanguages) {
  Card suspended = reviewCard("s", "S", kNow - 1);
  suspended.suspended = true;
  Card buried = reviewCard("b", "B", kNow - 1);
  buried.buriedUntil = kNow + 1;
  Card unburied = reviewCard("u", "U", kNow - 1);
  unburied.buriedUntil = kNow;
  Card german = reviewCard("g", "G", kNow - 2);
  german.lang = "de";
  const std::vector<Card> cards = {suspended, buried, unburied, german};
  EXPECT_EQ(ids(buildReviewQueue(cards, kNow, DEFAULT_QUEUE_LIMITS)),
            (std::vector<std::string>{"g", "u"}));
  EXPECT_EQ(ids(buildReviewQueue(cards, kNow, DEFAULT_QUEUE_LIMITS, std::string("en"))),
            (std::vector<std::string>{"u"}));
}

// na and nb share note A and nothing else is left to separate them. The new cards follow all
// reviews rather than being spread among them.
TEST(ReviewQueue, SpreadsSiblingsWithinEachList) {
  const std::vector<Card> cards = {reviewCard("a1", "A", 1), reviewCard("a2", "A", 2),
                                   reviewCard("a3", "A", 3), reviewCard("b1", "B", 4),
                                   newCard("na", "A", 1),    newCard("nb", "A", 2)};
  EXPECT_EQ(ids(buildReviewQueue(cards, kNow, {20, 200})),
            (std::vector<std::string>{"a1", "b1", "a2", "a3", "na", "nb"}));
}

// Expected {5, 1, 1, 1}: the suspended and buried cards count in total only, except the suspended
// card in suspended. "due" counts because due equal to now is due, and "later" counts nowhere.
TEST(CardCounts, BuriedInNeitherCount) {
  Card suspended = reviewCard("s", "S", kNow - 1);
  suspended.suspended = true;
  Card buriedNew = newCard("bn", "B", 0);
  buriedNew.buriedUntil = kNow + 1000;
  const std::vector<Card> cards = {suspended, buriedNew, newCard("n", "N", 0),
                                   reviewCard("due", "D", kNow),
                                   reviewCard("later", "L", kNow + 1)};
  EXPECT_EQ(cardCounts(cards, kNow), (CardCounts{5, 1, 1, 1}));
  // After the next UTC midnight the buried card counts again.
  EXPECT_EQ(cardCounts(cards, kNow + 1000).newCount, 2);
}

// The breakdown tallies the cases below: 1 new, 2 learning, 2 young (20.9 and SM-2 interval 6), 1
// mature, 2 mastered.
TEST(Mastery, LevelsByInterval) {
  struct Case {
    CardState state;
    double stability;
    std::optional<std::int64_t> sm2Interval;
    const char* level;
  };
  const std::vector<Case> cases = {
      {CardState::New, 0, std::nullopt, "new"},
      {CardState::Learning, 3, std::nullopt, "learning"},
      {CardState::Relearning, 300, std::nullopt, "learning"},
      {CardState::Review, 20.9, std::nullopt, "young"},
      {CardState::Review, 21, std::nullopt, "mature"},
      {CardState::Review, 180, std::nullopt, "mastered"},
      {CardState::Review, 500, 6, "young"},  // SM-2 data wins over stability
      {CardState::Review, 0, 200, "mastered"},
  };
  std::vector<Card> cards;
  for (const auto& c : cases) {
    Card card = reviewCard("x", "X", 0);
    card.scheduling.state = c.state;
    card.scheduling.stability = c.stability;
    if (c.sm2Interval) card.scheduling.sm2 = Sm2State{2.5, *c.sm2Interval, 1};
    EXPECT_EQ(masteryLevel(card), c.level) << c.stability;
    cards.push_back(card);
  }
  EXPECT_EQ(masteryBreakdown(cards), (std::array<std::int64_t, 5>{1, 2, 2, 1, 2}));
}

// 8 lapses reaches the default threshold but not a threshold of 9. The repeated "en" card is
// listed once, in first-seen order.
TEST(Deck, LeechAndLanguages) {
  Card c = reviewCard("x", "X", 0);
  c.scheduling.lapses = 7;
  EXPECT_FALSE(isLeech(c));
  c.scheduling.lapses = 8;
  EXPECT_TRUE(isLeech(c));
  EXPECT_FALSE(isLeech(c, 9));
  Card de = c;
  de.lang = "de";
  EXPECT_EQ(deckLangs({c, de, c}), (std::vector<std::string>{"en", "de"}));
}

}  // namespace
}  // namespace mirel::srs
