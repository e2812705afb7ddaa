// FSRS, the Free Spaced Repetition Scheduler, with its version-5 formulas and
// default parameters, and without same-day short-term steps.
//
// A card answered Again on its first grading is "learning", a later Again makes
// it "relearning"; both come back in five minutes and go through the ordinary
// formulas again, where a retrievability close to 1 leaves the stability almost
// unchanged. Every function is pure.
#pragma once

#include <array>
#include <cstdint>

#include "core/srs/card.h"
#include "core/srs/review_log.h"

namespace mirel::srs {

using FsrsWeights = std::array<double, 19>;

// w0…w16 drive the formulas below; w17 and w18 are carried unchanged.
inline constexpr FsrsWeights DEFAULT_FSRS_WEIGHTS = {
    0.40255, 1.18385, 3.173, 15.69105, 7.1949, 0.5345, 1.4604, 0.0046,  1.54575, 0.1192,
    1.01925, 1.9395,  0.11,  0.29605,  2.2698, 0.2315, 2.9898, 0.51655, 0.6621};

inline constexpr double DECAY = -0.5;
// 0.9^(1/DECAY) - 1 as a double; not 19/81, which rounds differently.
inline constexpr double FACTOR = 0.23456790123456783;

struct FsrsParams {
  FsrsWeights w = DEFAULT_FSRS_WEIGHTS;
  double requestRetention = 0.9;
  double maximumInterval = 36500;  // days
};

inline constexpr FsrsParams DEFAULT_FSRS_PARAMS = {};

// --- The formulas -----------------------------------------------------------

// Recall probability after `elapsedDays` for a memory of this stability (> 0).
double forgettingCurve(double elapsedDays, double stability);

// D0(G) = clamp(w4 - e^(w5 (G - 1)) + 1, 1, 10).
double initialDifficulty(const FsrsWeights& w, Rating rating);
// max(w[G - 1], 0.1).
double initialStability(const FsrsWeights& w, Rating rating);
// Linear damping towards 10, then mean reversion towards D0(Easy).
double nextDifficulty(const FsrsWeights& w, double difficulty, Rating rating);
// After Hard, Good or Easy at retrievability r.
double nextRecallStability(const FsrsWeights& w, double difficulty, double stability, double r,
                           Rating rating);
// After Again at retrievability r; never above the old stability.
double nextForgetStability(const FsrsWeights& w, double difficulty, double stability, double r);

struct MemoryState {
  double stability = 0;
  double difficulty = 0;
};

// The memory state after one grading, `elapsedDays` after the previous one;
// a stability of 0 or less takes the initial values.
MemoryState nextMemoryState(const FsrsWeights& w, MemoryState memory, double elapsedDays,
                            Rating rating);

// clamp(round(S / FACTOR × (r^(1/DECAY) - 1)), 1, maximumInterval) days.
std::int64_t nextInterval(double stability, const FsrsParams& params);

// --- Cards ------------------------------------------------------------------

// FSRS recall probability of a card at `now`: 0 for a new card and 1 for a card
// without a usable stability or last grading.
double retrievability(const CardScheduling& card, std::int64_t now);

struct ScheduleResult {
  CardScheduling card;  // `sm2` is carried over untouched
  ReviewLog log;        // without `id` and `cardId`
};

ScheduleResult schedule(const CardScheduling& card, Rating rating, std::int64_t now,
                        const FsrsParams& params = DEFAULT_FSRS_PARAMS);

// scheduledDays per rating, Again first, as `schedule` would give them.
std::array<std::int64_t, 4> previewIntervals(const CardScheduling& card, std::int64_t now,
                                             const FsrsParams& params = DEFAULT_FSRS_PARAMS);

}  // namespace mirel::srs
