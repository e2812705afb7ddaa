/*
 * Normalises, edits and serialises the list of languages the user is learning. Stored JSON enters
 * through normalizeLearningLanguages, which repairs each entry with normalizeLearningLanguage and
 * keeps the first entry per normalised target code. Find, upsert and remove then work on that list
 * and return new vectors instead of changing their input. Every code comparison goes through the
 * caller's normaliser, so the same normaliser should be used to build a list and to search it.
 * toJson turns entries and daily-goal progress back into JSON, with whole numbers printed as
 * integers.
 */
#include "core/settings/learning_languages.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "core/base/js_semantics.h"

namespace mirel::settings {

using nlohmann::json;

const std::vector<std::string>& proficiencyLevels(std::string_view scheme) {
  // Keyed with std::less<> so find can take the string_view directly without building a
  // std::string; each level list runs lowest first.
  static const std::map<std::string, std::vector<std::string>, std::less<>> levels = {
      {"CEFR", {"A1", "A2", "B1", "B2", "C1", "C2"}},
      {"HSK", {"1", "2", "3", "4", "5", "6", "7-9"}},
      {"JLPT", {"N5", "N4", "N3", "N2", "N1"}},
      {"NIKL", {"1", "2", "3"}},
  };
  // A shared empty list for unknown schemes, so callers always get a valid reference; "TOPIK" gets
  // this list.
  static const std::vector<std::string> none;
  auto it = levels.find(scheme);
  return it != levels.end() ? it->second : none;
}

std::string schemeForLang(std::string_view code, LangCodeNormalizer normalize) {
  const std::string normalised = normalize(code);
  // find gives npos when there is no '-', and substr(0, npos) keeps the whole code: "zh-TW" gives
  // "zh", while "fr" stays "fr".
  const std::string base = normalised.substr(0, normalised.find('-'));
  if (base == "zh") return "HSK";
  if (base == "ja") return "JLPT";
  if (base == "ko") return "NIKL";
  return "CEFR";
}

namespace {

// Rejects strings, NaN, infinities, zero and negatives; startedAt and dailyGoal both go through
// it.
bool positiveFinite(const json& v) {
  return v.is_number() && std::isfinite(v.get<double>()) && v.get<double>() > 0;
}

// Returns nothing unless scheme and level are both strings and the level belongs to the scheme, so
// a partial goal is dropped rather than kept half-valid.
std::optional<ProficiencyGoal> goalFrom(const json& value) {
  if (!value.is_object()) return std::nullopt;
  auto scheme = value.find("scheme");
  auto level = value.find("level");
  if (scheme == value.end() || !scheme->is_string()) return std::nullopt;
  if (level == value.end() || !level->is_string()) return std::nullopt;
  std::string schemeText = scheme->get<std::string>();
  // The older scheme name is renamed before the lookup; without this a "TOPIK" goal would find no
  // levels and be dropped.
  if (schemeText == "TOPIK") schemeText = "NIKL";
  const auto& levels = proficiencyLevels(schemeText);
  const std::string levelText = level->get<std::string>();
  // An unknown scheme has an empty level list and fails here too, as does a level outside its
  // scheme, such as JLPT "N6".
  if (std::find(levels.begin(), levels.end(), levelText) == levels.end()) return std::nullopt;
  return ProficiencyGoal{std::move(schemeText), levelText};
}

}  // namespace

std::optional<LearningLanguage> normalizeLearningLanguage(const json& entry, std::int64_t now,
                                                          LangCodeNormalizer normalize) {
  if (!entry.is_object()) return std::nullopt;
  auto target = entry.find("targetLang");
  if (target == entry.end() || !target->is_string()) return std::nullopt;
  LearningLanguage out;
  // The code is normalised before the check, so a blank code that normalises to "" is dropped as
  // well.
  out.targetLang = normalize(target->get<std::string>());
  if (out.targetLang.empty() || out.targetLang == "auto") return std::nullopt;

  auto started = entry.find("startedAt");
  // A missing, non-numeric or non-positive start falls back to `now`, which keeps startedAt
  // positive.
  out.startedAt = started != entry.end() && positiveFinite(*started) ? started->get<double>()
                                                                     : static_cast<double>(now);

  auto native = entry.find("nativeLanguage");
  if (native != entry.end() && native->is_string()) {
    std::string code = normalize(native->get<std::string>());
    // A native language that normalises to empty stays unset instead of being stored as "".
    if (!code.empty()) out.nativeLanguage = std::move(code);
  }
  auto goal = entry.find("proficiencyGoal");
  // A goal that is present but invalid leaves the optional empty, because goalFrom returns
  // nothing.
  if (goal != entry.end()) out.proficiencyGoal = goalFrom(*goal);
  auto daily = entry.find("dailyGoal");
  if (daily != entry.end() && positiveFinite(*daily)) {
    // Fractional goals are rounded, so 12.5 becomes 13. Zero, negatives and non-numbers leave
    // dailyGoal unset.
    out.dailyGoal = static_cast<std::int64_t>(jsRound(daily->get<double>()));
  }
  return out;
}

std::vector<LearningLanguage> normalizeLearningLanguages(const json& value, std::int64_t now,
                                                         LangCodeNormalizer normalize) {
  std::vector<LearningLanguage> out;
  // Anything that is not an array, objects and null included, gives an empty list.
  if (!value.is_array()) return out;
  for (const json& item : value) {
    std::optional<LearningLanguage> entry = normalizeLearningLanguage(item, now, normalize);
    if (!entry) continue;
    // A linear scan over the entries already kept: the first entry of a language wins, and later
    // ones are discarded along with their own goals and start dates.
    const bool seen = std::any_of(out.begin(), out.end(), [&](const LearningLanguage& e) {
      return e.targetLang == entry->targetLang;
    });
    if (!seen) out.push_back(std::move(*entry));
  }
  return out;
}

const LearningLanguage* findLearningLanguage(const std::vector<LearningLanguage>& list,
                                             std::string_view code, LangCodeNormalizer normalize) {
  const std::string wanted = normalize(code);
  for (const LearningLanguage& e : list) {
    // Stored codes are normalised again here, so lists not built by normalizeLearningLanguage
    // still match. The returned pointer points into `list` and is valid only while that vector is
    // alive and unchanged.
    if (normalize(e.targetLang) == wanted) return &e;
  }
  return nullptr;
}

std::vector<LearningLanguage> upsertLearningLanguage(const std::vector<LearningLanguage>& list,
                                                     const LearningLanguage& entry,
                                                     LangCodeNormalizer normalize) {
  std::vector<LearningLanguage> out = list;
  const std::string code = normalize(entry.targetLang);
  for (LearningLanguage& e : out) {
    // Only the first matching entry is replaced, and its original start date is kept, so editing
    // goals does not reset when learning began.
    if (normalize(e.targetLang) == code) {
      const double startedAt = e.startedAt;
      e = entry;
      e.startedAt = startedAt;
      return out;
    }
  }
  out.push_back(entry);
  return out;
}

std::vector<LearningLanguage> removeLearningLanguage(const std::vector<LearningLanguage>& list,
                                                     std::string_view code,
                                                     LangCodeNormalizer normalize) {
  const std::string wanted = normalize(code);
  std::vector<LearningLanguage> out;
  for (const LearningLanguage& e : list) {
    // Every entry whose code normalises to the wanted one is dropped; an unknown code gives a
    // plain copy.
    if (normalize(e.targetLang) != wanted) out.push_back(e);
  }
  return out;
}

std::optional<DailyGoalProgress> dailyGoalProgress(double done, std::optional<double> goal) {
  // A missing, NaN, infinite, zero or negative goal gives nothing, so no progress is shown.
  if (!goal || !std::isfinite(*goal) || *goal <= 0) return std::nullopt;
  // Negative or non-finite counts are treated as 0.
  const double clampedDone = std::isfinite(done) ? std::max(0.0, done) : 0.0;
  // Capped after rounding: 1 of 8 is 12.5, which rounds to 13, while 15 of 10 is 150, which is
  // capped to 100.
  const double percent = std::min(100.0, jsRound(clampedDone / *goal * 100));
  return DailyGoalProgress{clampedDone, *goal, clampedDone >= *goal, static_cast<int>(percent)};
}

namespace {

// Whole milliseconds travel as JSON integers, as the interface's numbers print.
json numberJson(double v) {
  // NaN fails the floor comparison and stays a double. Below the 9e15 bound every whole double
  // fits int64 exactly, so 5.0 prints as 5 while 2.5 stays 2.5.
  if (std::floor(v) == v && std::fabs(v) < 9e15) return static_cast<std::int64_t>(v);
  return v;
}

}  // namespace

json toJson(const LearningLanguage& entry) {
  // Optional fields are written only when set, so unset ones are absent rather than null.
  json out = {{"targetLang", entry.targetLang}, {"startedAt", numberJson(entry.startedAt)}};
  if (entry.nativeLanguage) out["nativeLanguage"] = *entry.nativeLanguage;
  if (entry.proficiencyGoal) {
    out["proficiencyGoal"] = {{"scheme", entry.proficiencyGoal->scheme},
                              {"level", entry.proficiencyGoal->level}};
  }
  if (entry.dailyGoal) out["dailyGoal"] = *entry.dailyGoal;
  return out;
}

json toJson(const std::vector<LearningLanguage>& list) {
  json out = json::array();
  for (const LearningLanguage& e : list) out.push_back(toJson(e));
  return out;
}

// done and goal go through numberJson, so whole values compare equal to integer JSON such as
// {"done":5}.
json toJson(const DailyGoalProgress& p) {
  return {{"done", numberJson(p.done)},
          {"goal", numberJson(p.goal)},
          {"met", p.met},
          {"percent", p.percent}};
}

}  // namespace mirel::settings
