// The scheduling records as the interface sends and stores them: plain JSON
// objects with the field names of the card database. Readers raise
// Error("invalid_argument") naming the field that is wrong.
#pragma once

#include <nlohmann/json.hpp>
#include <vector>

#include "core/srs/card.h"
#include "core/srs/fsrs.h"
#include "core/srs/review.h"
#include "core/srs/review_log.h"

namespace mirel::srs {

// A missing scheduling field takes its starting value (`due` the creation
// time); a field of the wrong type is an error.
Card cardFromJson(const nlohmann::json& value);
nlohmann::json cardToJson(const Card& card);

// {state, stability, difficulty, due, lastReview, reps, lapses, sm2?}.
nlohmann::json schedulingToJson(const CardScheduling& scheduling);
// Writes the scheduling fields over `card`, leaving every other field as it is.
void mergeScheduling(nlohmann::json& card, const CardScheduling& scheduling);

Sm2State sm2FromJson(const nlohmann::json& value);
nlohmann::json sm2ToJson(const Sm2State& state);

Rating ratingFromJson(const nlohmann::json& value);
// An integer time or count; JavaScript may write one as 1.7e12. `field` names it in errors.
std::int64_t integerFromJson(const nlohmann::json& value, const char* field);

// {rating, reviewedAt, state, retrievability, elapsedDays, scheduledDays},
// with `id` and `cardId` first when they are set.
nlohmann::json reviewLogToJson(const ReviewLog& log);

// Any subset of {w, requestRetention, maximumInterval} over the defaults.
FsrsParams fsrsParamsFromJson(const nlohmann::json& value);
nlohmann::json fsrsParamsToJson(const FsrsParams& params);

// {engine: "sm2"} or {engine: "fsrs", fsrsParams}; null means FSRS defaults.
ReviewOptions reviewOptionsFromJson(const nlohmann::json& value);

// [{id, rating, reviewedAt}, …]
std::vector<LoggedRating> loggedRatingsFromJson(const nlohmann::json& value);

// Rating 1…4 → days, as {"1": d, "2": d, "3": d, "4": d}.
nlohmann::json intervalsToJson(const std::array<std::int64_t, 4>& days);

}  // namespace mirel::srs
