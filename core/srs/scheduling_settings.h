// The user's scheduling settings (the system setting "srsScheduling"): which
// scheduler grades every card, the target retention for FSRS, and the limits
// of one review session.
#pragma once

#include <array>
#include <cstdint>
#include <nlohmann/json.hpp>

#include "core/srs/fsrs.h"
#include "core/srs/review.h"

namespace mirel::srs {

struct SchedulingSettings {
  Engine engine = Engine::Fsrs;
  std::int64_t newPerDay = 20;
  std::int64_t maxReviews = 200;
  double desiredRetention = 0.9;
};

inline constexpr SchedulingSettings DEFAULT_SCHEDULING = {};

inline constexpr std::array<std::string_view, 2> ENGINE_OPTIONS = {"fsrs", "sm2"};
inline constexpr std::array<std::int64_t, 8> NEW_PER_DAY_OPTIONS = {0, 5, 10, 15, 20, 30, 50, 100};
inline constexpr std::array<std::int64_t, 6> MAX_REVIEWS_OPTIONS = {50, 100, 200, 300, 500, 1000};
inline constexpr std::array<double, 3> RETENTION_OPTIONS = {0.85, 0.9, 0.95};

// A valid settings record from anything stored or sent. A non-object gives the
// defaults; engine is "sm2" only when given exactly so; each number is read the
// way JavaScript's Number() reads it (the text "30" is 30), falls back to its
// default when not finite, and snaps to the nearest option, ties keeping the
// default when it is tied, else the earlier option.
SchedulingSettings normalizeScheduling(const nlohmann::json& value);

// {engine, newPerDay, maxReviews, desiredRetention}.
nlohmann::json schedulingSettingsToJson(const SchedulingSettings& settings);

// DEFAULT_FSRS_PARAMS with the settings' retention.
FsrsParams schedulingParams(const SchedulingSettings& settings);

// What the review screen grades with.
ReviewOptions reviewOptions(const SchedulingSettings& settings);

struct QueueLimits {
  std::int64_t newPerDay = 20;
  std::int64_t maxReviews = 200;
};

QueueLimits queueLimits(const SchedulingSettings& settings);

}  // namespace mirel::srs
