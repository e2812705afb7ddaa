/*
 * Checks the learning-language rules through their public functions: the normaliser outputs the
 * other cases rely on, the scheme and level tables, per-entry repair, list de-duplication,
 * find/upsert/remove and daily-goal progress. Most cases compare toJson output, so they also check
 * that whole numbers serialise as integers.
 */
#include "core/settings/learning_languages.h"

#include <gtest/gtest.h>

namespace mirel::settings {
namespace {

using nlohmann::json;

// A fixed clock passed as `now`, so an entry with an unusable startedAt must come back with
// exactly this value.
constexpr std::int64_t kNow = 1797393274000;

// Later cases depend on these outputs, such as "en-US" becoming "en" and blank input becoming "".
TEST(LearningLanguages, NormalizeLangCodeRule) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {{"ZH_hk", "zh-TW"}, {"zh-Hans-SG", "zh-CN"},
               {"zh", "zh-CN"},    {"zh-Hant", "zh-TW"},
               {"iw", "he"},       {"pt-BR", "pt"},
               {" auto ", "auto"}, {"", ""},
               {"en_US", "en"},    {"  ", ""},
               {"JW", "jv"}};
  for (const Case& c : cases) EXPECT_EQ(lang::normalizeLangCode(c.in), c.out) << c.in;
}

TEST(LearningLanguages, SchemeAndLevels) {
  EXPECT_EQ(schemeForLang("zh-TW"), "HSK");
  EXPECT_EQ(schemeForLang("ja"), "JLPT");
  // The normaliser runs first, so the mixed-case form with an underscore still reaches the Korean
  // scheme.
  EXPECT_EQ(schemeForLang("KO_kr"), "NIKL");
  EXPECT_EQ(schemeForLang("fr"), "CEFR");
  // An empty code has the base "" and falls through to CEFR.
  EXPECT_EQ(schemeForLang(""), "CEFR");
  EXPECT_EQ(proficiencyLevels("HSK"),
            (std::vector<std::string>{"1", "2", "3", "4", "5", "6", "7-9"}));
  EXPECT_EQ(proficiencyLevels("JLPT").front(), "N5");
  EXPECT_EQ(proficiencyLevels("NIKL").size(), 3u);
  EXPECT_EQ(proficiencyLevels("CEFR").back(), "C2");
  // The older scheme name has no levels of its own; it is renamed only while a goal is parsed.
  EXPECT_TRUE(proficiencyLevels("TOPIK").empty());
}

// The cases cover the drop rules, the startedAt fallback to kNow for -1 and for the string "5",
// nativeLanguage normalisation with a blank one dropped, the TOPIK rename, an unknown JLPT level,
// a non-object goal, and dailyGoal rounding 12.5 to 13 while 0 and "10" are dropped.
TEST(LearningLanguages, EntryRules) {
  struct Case {
    json entry;
    json expected;  // null: dropped
  } cases[] = {
      {{{"targetLang", "en-US"}, {"startedAt", 5}}, {{"targetLang", "en"}, {"startedAt", 5}}},
      {{{"targetLang", "auto"}}, nullptr},
      {{{"targetLang", ""}}, nullptr},
      {{{"targetLang", 3}}, nullptr},
      {json("en"), nullptr},
      {{{"targetLang", "fr"}, {"startedAt", -1}}, {{"targetLang", "fr"}, {"startedAt", kNow}}},
      {{{"targetLang", "fr"}, {"startedAt", "5"}}, {{"targetLang", "fr"}, {"startedAt", kNow}}},
      {{{"targetLang", "fr"}, {"startedAt", 7}, {"nativeLanguage", "PT_br"}},
       {{"targetLang", "fr"}, {"startedAt", 7}, {"nativeLanguage", "pt"}}},
      {{{"targetLang", "fr"}, {"startedAt", 7}, {"nativeLanguage", " "}},
       {{"targetLang", "fr"}, {"startedAt", 7}}},
      {{{"targetLang", "ko"},
        {"startedAt", 7},
        {"proficiencyGoal", {{"scheme", "TOPIK"}, {"level", "2"}}}},
       {{"targetLang", "ko"},
        {"startedAt", 7},
        {"proficiencyGoal", {{"scheme", "NIKL"}, {"level", "2"}}}}},
      {{{"targetLang", "ja"},
        {"startedAt", 7},
        {"proficiencyGoal", {{"scheme", "JLPT"}, {"level", "N6"}}}},
       {{"targetLang", "ja"}, {"startedAt", 7}}},
      {{{"targetLang", "ja"}, {"startedAt", 7}, {"proficiencyGoal", "N3"}},
       {{"targetLang", "ja"}, {"startedAt", 7}}},
      {{{"targetLang", "de"}, {"startedAt", 7}, {"dailyGoal", 12.5}},
       {{"targetLang", "de"}, {"startedAt", 7}, {"dailyGoal", 13}}},
      {{{"targetLang", "de"}, {"startedAt", 7}, {"dailyGoal", 0}},
       {{"targetLang", "de"}, {"startedAt", 7}}},
      {{{"targetLang", "de"}, {"startedAt", 7}, {"dailyGoal", "10"}},
       {{"targetLang", "de"}, {"startedAt", 7}}},
  };
  for (const Case& c : cases) {
    // Uses the default normaliser.
    auto entry = normalizeLearningLanguage(c.entry, kNow);
    if (c.expected.is_null()) {
      EXPECT_FALSE(entry) << c.entry;
    } else {
      ASSERT_TRUE(entry) << c.entry;
      // Comparing toJson output also checks that unset optionals are left out rather than written
      // as null.
      EXPECT_EQ(toJson(*entry), c.expected) << c.entry;
    }
  }
}

TEST(LearningLanguages, ListKeepsTheFirstEntryOfALanguage) {
  // "en-US" and "en" normalise to the same code, so the second entry is dropped. "junk" is
  // skipped, which leaves two entries.
  const json stored = {
      {{"targetLang", "en-US"}, {"startedAt", 1}, {"dailyGoal", 10}},
      {{"targetLang", "en"}, {"startedAt", 2}},
      "junk",
      {{"targetLang", "ko"},
       {"startedAt", 3},
       {"proficiencyGoal", {{"scheme", "TOPIK"}, {"level", "2"}}}},
  };
  const auto list = normalizeLearningLanguages(stored, kNow);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].targetLang, "en");
  EXPECT_EQ(list[0].startedAt, 1);
  EXPECT_EQ(list[0].dailyGoal, 10);
  EXPECT_EQ(list[1].proficiencyGoal, (ProficiencyGoal{"NIKL", "2"}));
  // An object is not a list, so nothing is kept.
  EXPECT_TRUE(normalizeLearningLanguages(json::object(), kNow).empty());
}

TEST(LearningLanguages, FindUpsertRemove) {
  auto list = normalizeLearningLanguages(
      json{{{"targetLang", "fr"}, {"startedAt", 100}}, {{"targetLang", "ja"}, {"startedAt", 200}}},
      kNow);
  // "FR_ca" normalises to "fr" and matches the stored entry.
  ASSERT_NE(findLearningLanguage(list, "FR_ca"), nullptr);
  EXPECT_EQ(findLearningLanguage(list, "de"), nullptr);

  // The 999 start is not kept by the upsert, because an fr entry already exists.
  LearningLanguage fr{"fr", 999, std::nullopt, ProficiencyGoal{"CEFR", "B2"}, 20};
  list = upsertLearningLanguage(list, fr);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].startedAt, 100);  // the earlier start stays
  EXPECT_EQ(list[0].dailyGoal, 20);
  EXPECT_EQ(list[0].proficiencyGoal, (ProficiencyGoal{"CEFR", "B2"}));

  // No de entry exists yet, so this one is appended with its own start.
  list = upsertLearningLanguage(list, LearningLanguage{"de", 555});
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[2].targetLang, "de");
  EXPECT_EQ(list[2].startedAt, 555);

  // Removal normalises "JA", so the ja entry goes and the remaining entries keep their order.
  list = removeLearningLanguage(list, "JA");
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[1].targetLang, "de");
  // An absent code leaves the list as it was.
  EXPECT_EQ(removeLearningLanguage(list, "xx").size(), 2u);
}

TEST(LearningLanguages, CallerSuppliedNormalizerDecides) {
  // The language module may normalise differently; its answer is used.
  const LangCodeNormalizer keepAsIs = [](std::string_view c) { return std::string(c); };
  // With an identity normaliser "en-US" and "en" stay different, so both are kept.
  const auto list = normalizeLearningLanguages(
      json{{{"targetLang", "en-US"}}, {{"targetLang", "en"}}}, kNow, keepAsIs);
  EXPECT_EQ(list.size(), 2u);
}

TEST(LearningLanguages, DailyGoalProgress) {
  // No goal, a zero goal or a negative goal gives no progress.
  EXPECT_FALSE(dailyGoalProgress(3, std::nullopt));
  EXPECT_FALSE(dailyGoalProgress(3, 0.0));
  EXPECT_FALSE(dailyGoalProgress(3, -5.0));
  // 5 of 10 is 50; -2 is clamped to 0; 15 of 10 is met and capped at 100; 1 of 3 is 33.3, which
  // rounds to 33.
  struct Case {
    double done, goal;
    DailyGoalProgress expected;
  } cases[] = {
      {5, 10, {5, 10, false, 50}},   {-2, 10, {0, 10, false, 0}}, {15, 10, {15, 10, true, 100}},
      {10, 10, {10, 10, true, 100}}, {1, 8, {1, 8, false, 13}},  // 12.5 rounds up
      {1, 3, {1, 3, false, 33}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(dailyGoalProgress(c.done, c.goal), c.expected) << c.done << "/" << c.goal;
  }
  // done and goal come out as JSON integers.
  EXPECT_EQ(toJson(*dailyGoalProgress(5, 10.0)),
            (json{{"done", 5}, {"goal", 10}, {"met", false}, {"percent", 50}}));
}

}  // namespace
}  // namespace mirel::settings
