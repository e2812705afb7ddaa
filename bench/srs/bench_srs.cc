// FSRS scheduling throughput: the workload of workload.md through
// mirel::srs::schedule. Prints "RESULT cpp <reviews/s> <stability sum> <days sum>".
//
// usage: bench_srs [RUNS]
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "core/srs/fsrs.h"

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
  return 0;
}
