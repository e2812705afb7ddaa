// The languages the user is learning, each with an optional daily review goal
// and proficiency target, in the user's order.
//
// Codes are compared in their normalised form (normalizeLangCode of the
// language module unless a caller passes another normaliser).
#pragma once

#include <array>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/lang/lang_code.h"

namespace mirel::settings {

using LangCodeNormalizer = std::string (*)(std::string_view);

inline constexpr std::array<std::string_view, 4> kProficiencySchemes = {"CEFR", "HSK", "JLPT",
                                                                        "NIKL"};
inline constexpr std::array<int, 6> DAILY_GOAL_OPTIONS = {5, 10, 15, 20, 30, 50};

struct ProficiencyGoal {
  std::string scheme;  // one of kProficiencySchemes
  std::string level;   // one of proficiencyLevels(scheme)
  bool operator==(const ProficiencyGoal&) const = default;
};

struct LearningLanguage {
  std::string targetLang;                     // normalised, never "" or "auto"
  double startedAt = 0;                       // ms since the epoch, positive
  std::optional<std::string> nativeLanguage;  // normalised, never ""
  std::optional<ProficiencyGoal> proficiencyGoal;
  std::optional<std::int64_t> dailyGoal;  // reviews per day
  bool operator==(const LearningLanguage&) const = default;
};

// LEVEL_ORDER: the levels of a scheme, lowest first; empty for an unknown one.
const std::vector<std::string>& proficiencyLevels(std::string_view scheme);

// "zh" -> "HSK", "ja" -> "JLPT", "ko" -> "NIKL", any other -> "CEFR", by the
// base language of the normalised code.
std::string schemeForLang(std::string_view code,
                          LangCodeNormalizer normalize = lang::normalizeLangCode);

// One stored entry repaired, or nothing when its language is missing, empty or
// "auto". A non-positive or non-numeric `startedAt` becomes `now`.
std::optional<LearningLanguage> normalizeLearningLanguage(
    const nlohmann::json& entry, std::int64_t now,
    LangCodeNormalizer normalize = lang::normalizeLangCode);

// A non-list gives an empty list; entries are normalised one by one and a
// later entry of a language already listed is dropped.
std::vector<LearningLanguage> normalizeLearningLanguages(
    const nlohmann::json& value, std::int64_t now,
    LangCodeNormalizer normalize = lang::normalizeLangCode);

const LearningLanguage* findLearningLanguage(
    const std::vector<LearningLanguage>& list, std::string_view code,
    LangCodeNormalizer normalize = lang::normalizeLangCode);

// Replaces the entry of the same language, keeping that entry's `startedAt`,
// or appends `entry`.
std::vector<LearningLanguage> upsertLearningLanguage(
    const std::vector<LearningLanguage>& list, const LearningLanguage& entry,
    LangCodeNormalizer normalize = lang::normalizeLangCode);

std::vector<LearningLanguage> removeLearningLanguage(
    const std::vector<LearningLanguage>& list, std::string_view code,
    LangCodeNormalizer normalize = lang::normalizeLangCode);

struct DailyGoalProgress {
  double done;  // at least 0
  double goal;
  bool met;     // done >= goal
  int percent;  // min(100, round(done / goal * 100))
  bool operator==(const DailyGoalProgress&) const = default;
};

// Nothing when the goal is missing or not positive.
std::optional<DailyGoalProgress> dailyGoalProgress(double done, std::optional<double> goal);

nlohmann::json toJson(const LearningLanguage& entry);
nlohmann::json toJson(const std::vector<LearningLanguage>& list);
nlohmann::json toJson(const DailyGoalProgress& progress);

}  // namespace mirel::settings
