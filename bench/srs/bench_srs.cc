// FSRS scheduling throughput: the workload of workload.md through
// mirel::srs::schedule. Prints "RESULT cpp <reviews/s> <stability sum> <days sum>".
//
// Then today's review queue over a deck of 100,000 cards (workload.md):
// "RESULT queue <ms> <queue length>" for buildReviewQueue over cards in
// memory, and "RESULT queue-store <ms> <queue length>" for the same deck read
// from a real card database first, as the review screen's start does.
//
// usage: bench_srs [RUNS]
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/srs/fsrs.h"
#include "core/srs/queue.h"
#include "core/srs/srs_store.h"
#include "core/storage/catalogue.h"
#include "core/storage/database.h"

namespace {

using mirel::srs::CardScheduling;
using mirel::srs::Rating;

constexpr std::int64_t kCards = 100'000;
constexpr std::int64_t kReviews = 1'000'000;
constexpr std::int64_t kStart = 1'700'000'000'000;

struct Totals {
  double stability = 0;
  std::int64_t days = 0;
};

Totals runOnce() {
  std::vector<CardScheduling> cards(kCards, mirel::srs::createCard(kStart));
  std::uint32_t x = 20240601;
  auto next = [&x] { return x = x * 1664525u + 1013904223u; };
  Totals totals;
  for (std::int64_t i = 0; i < kReviews; ++i) {
    CardScheduling& card = cards[i % kCards];
    const std::uint32_t pick = next() % 100;
    const Rating rating = pick < 10   ? Rating::Again
                          : pick < 25 ? Rating::Hard
                          : pick < 85 ? Rating::Good
                                      : Rating::Easy;
    const double offsetDays = static_cast<double>(next() % 1000) / 1000 * 1.5 - 0.25;
    std::int64_t now = card.due + static_cast<std::int64_t>(offsetDays * mirel::srs::kDayMs);
    if (card.lastReview) now = std::max(now, *card.lastReview);
    mirel::srs::ScheduleResult r = mirel::srs::schedule(card, rating, now);
    totals.days += r.log.scheduledDays;
    card = r.card;
  }
  // The reference library caps stability at 36500 days; the interval is capped the same.
  for (const CardScheduling& card : cards) totals.stability += std::min(card.stability, 36500.0);
  return totals;
}

using mirel::srs::Card;

// 25,000 notes of four cards each: a fifth new, the rest reviewed with due
// times spread over 60 days around now, one in fifty suspended, one in a
// hundred buried.
std::vector<Card> queueDeck(std::int64_t now) {
  std::vector<Card> cards;
  cards.reserve(kCards);
  std::uint32_t x = 7;
  auto next = [&x] { return x = x * 1664525u + 1013904223u; };
  for (std::int64_t i = 0; i < kCards; ++i) {
    Card c;
    c.id = "card-" + std::to_string(i);
    c.noteId = "note-" + std::to_string(i / 4);
    c.lang = i % 3 == 0 ? "ja" : "en";
    c.type = "recognition";
    c.createdAt = kStart + static_cast<std::int64_t>(next() % 1'000'000) * 1000;
    c.scheduling = mirel::srs::createCard(c.createdAt);
    if (next() % 5 != 0) {
      c.scheduling.state = mirel::srs::CardState::Review;
      c.scheduling.stability = 1 + next() % 200;
      c.scheduling.difficulty = 5;
      c.scheduling.reps = 3;
      c.scheduling.lastReview = c.createdAt;
      c.scheduling.due = now + (static_cast<std::int64_t>(next() % 60) - 30) * mirel::srs::kDayMs;
    }
    if (next() % 50 == 0) c.suspended = true;
    if (next() % 100 == 0) c.buriedUntil = now + mirel::srs::kDayMs;
    cards.push_back(std::move(c));
  }
  return cards;
}

template <class Fn>
double bestMs(int runs, Fn&& fn) {
  double best = 1e300;
  for (int run = 0; run < runs; ++run) {
    const auto start = std::chrono::steady_clock::now();
    fn();
    const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
    best = std::min(best, took.count());
  }
  return best;
}

void benchQueue(int runs) {
  const std::int64_t now = kStart + 2'000 * mirel::srs::kDayMs;
  const auto deck = queueDeck(now);
  const mirel::srs::QueueLimits limits = {100, 1000};  // the largest options offered
  std::size_t length = 0;
  const double memoryMs =
      bestMs(runs, [&] { length = mirel::srs::buildReviewQueue(deck, now, limits).size(); });
  std::printf("RESULT queue %.3f %zu\n", memoryMs, length);

  const auto dir =
      std::filesystem::temp_directory_path() / ("mirel-bench-srs-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  {
    auto db = mirel::Database::open(dir, *mirel::findDatabaseSchema(mirel::srs::kSrsDatabase));
    mirel::srs::SrsStore store([&]() -> mirel::Database& { return *db; });
    store.putCards(deck);
    const double storeMs = bestMs(
        runs, [&] { length = mirel::srs::buildReviewQueue(store.allCards(), now, limits).size(); });
    std::printf("RESULT queue-store %.3f %zu\n", storeMs, length);
  }
  std::filesystem::remove_all(dir);
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  double best = 0;
  Totals totals;
  for (int run = 0; run < runs; ++run) {
    const auto start = std::chrono::steady_clock::now();
    totals = runOnce();
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    best = std::max(best, static_cast<double>(kReviews) / took.count());
  }
  std::printf("RESULT cpp %.0f %.6f %lld\n", best, totals.stability,
              static_cast<long long>(totals.days));
  benchQueue(runs);
  return 0;
}
