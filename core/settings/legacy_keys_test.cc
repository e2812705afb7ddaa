/*
 * Tests the two legacy move plans against settingsBase and a fixed clock. It checks that a set
 * flag gives an empty plan and that an unset flag always sets the flag and lists all eight keys
 * for removal. It also checks how each older key's text converts, that only fields still at their
 * default are taken, and how the older modules record is parsed and planned.
 */
#include "core/settings/legacy_keys.h"

#include <gtest/gtest.h>

namespace mirel::settings {
namespace {

using nlohmann::json;

constexpr std::int64_t kNow = 1797393274000;

// The expected removal list: the eight scattered keys in their declared order.
std::vector<std::string> allEightKeys() {
  return {LEGACY_SCATTERED_KEYS.begin(), LEGACY_SCATTERED_KEYS.end()};
}

TEST(ScatteredMove, FlagSetDoesNothing) {
  const LegacyMove move = planScatteredMove({{"mirel:examples", "0"}}, true, settingsBase(), kNow);
  EXPECT_FALSE(move.run);
  EXPECT_TRUE(move.changes.empty());
  EXPECT_FALSE(move.setFlag);
  EXPECT_TRUE(move.removeKeys.empty());
}

TEST(ScatteredMove, NoOlderKeysStillSetsTheFlagAndRemovesAll) {
  // An empty snapshot still runs, so the flag gets set and nothing is left for a later attempt.
  const LegacyMove move = planScatteredMove({}, false, settingsBase(), kNow);
  EXPECT_TRUE(move.run);
  EXPECT_TRUE(move.changes.empty());
  EXPECT_EQ(move.setFlag, "legacyScattered");
  EXPECT_EQ(move.removeKeys, allEightKeys());
}

// Each case moves one key into an untouched base record and checks the single converted field.
// Invalid JSON such as "{not json" or "oops" resolves to that slot's default.
TEST(ScatteredMove, Conversions) {
  struct Case {
    const char* key;
    const char* text;
    const char* field;
    json expected;
  } cases[] = {
      {"mirel:examples", "0", "examplesEnabled", false},
      {"mirel:examples", "1", "examplesEnabled", true},
      {"mirel:examples", "", "examplesEnabled", true},
      {"mirel:passive-capture", "1", "passiveCapture", true},
      {"mirel:passive-capture", "true", "passiveCapture", false},
      {"mirel.srs.v1",
       R"({"cardTypes":["cloze","recognition"]})",
       "srsCardTypes",
       {"recognition", "cloze"}},
      {"mirel.srs.v1",
       "{not json",
       "srsCardTypes",
       {"recognition", "production", "cloze", "listening"}},
      {"mirel.srs.sched.v1",
       R"({"engine":"sm2","newPerDay":10})",
       "srsScheduling",
       {{"engine", "sm2"}, {"newPerDay", 10}, {"maxReviews", 200}, {"desiredRetention", 0.9}}},
      {"mirel.learning-languages.v1",
       R"([{"targetLang":"es-MX","startedAt":5}])",
       "learningLanguages",
       {{{"targetLang", "es"}, {"startedAt", 5}}}},
      {"mirel.learning-languages.v1", "oops", "learningLanguages", json::array()},
      {"mirel:locale", "pt-BR", "locale", "pt-BR"},
      {"mirel:tts", R"({"backend":"edge"})", "tts", settingsBase()["tts"]},
      {"mirel:translation", R"({"provider":"deepl"})", "translationHub",
       settingsBase()["translationHub"]},
  };
  for (const Case& c : cases) {
    const LegacyMove move = planScatteredMove({{c.key, c.text}}, false, settingsBase(), kNow);
    SCOPED_TRACE(std::string(c.key) + " " + c.text);
    ASSERT_EQ(move.changes.size(), 1u);
    // For tts and translation only the given member is checked, because the rest of the value
    // comes from the base defaults.
    if (std::string_view(c.key) == "mirel:tts") {
      EXPECT_EQ(move.changes[c.field]["backend"], "edge");
    } else if (std::string_view(c.key) == "mirel:translation") {
      EXPECT_EQ(move.changes[c.field]["provider"], "deepl");
    } else {
      EXPECT_EQ(move.changes[c.field], c.expected);
    }
    // Every plan removes all eight keys, whether or not they were present.
    EXPECT_EQ(move.removeKeys, allEightKeys());
  }
}

TEST(ScatteredMove, OnlyFieldsStillAtTheirDefaultAreTaken) {
  json record = settingsBase();
  record["examplesEnabled"] = false;  // the user already chose
  record["locale"] = "de";
  // examplesEnabled and locale already differ from the base, so only passiveCapture is taken from
  // the older keys.
  const LegacyMove move = planScatteredMove(
      {{"mirel:examples", "1"}, {"mirel:locale", "fr"}, {"mirel:passive-capture", "1"}}, false,
      record, kNow);
  EXPECT_EQ(move.changes, (json{{"passiveCapture", true}}));

  // A default-valued examples setting is turned off by "0".
  const LegacyMove off = planScatteredMove({{"mirel:examples", "0"}}, false, settingsBase(), kNow);
  EXPECT_EQ(off.changes, (json{{"examplesEnabled", false}}));
}

// Non-text module entries are dropped and a non-text profile becomes custom. A missing
// enabledModules list, a top-level array or invalid JSON counts as absent.
TEST(LegacyModules, ParseRules) {
  struct Case {
    const char* text;
    std::optional<ModuleSettings> expected;
  } cases[] = {
      {R"({"enabledModules":["news","manga"]})", ModuleSettings{"custom", {"news", "manga"}}},
      {R"({"enabledModules":["news",1],"workspaceProfile":"student"})",
       ModuleSettings{"student", {"news"}}},
      {R"({"enabledModules":[],"workspaceProfile":4})", ModuleSettings{"custom", {}}},
      {R"({"workspaceProfile":"student"})", std::nullopt},
      {R"(["news"])", std::nullopt},
      {"not json", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(parseLegacyModules(c.text), c.expected) << c.text;
}

TEST(LegacyModules, MovePlan) {
  const KeyValueSnapshot keys = {{"mirel.modules.v1", R"({"enabledModules":["podcasts"]})"}};
  const LegacyMove move = planLegacyModulesMove(keys, false);
  EXPECT_TRUE(move.run);
  EXPECT_EQ(
      move.changes,
      (json{{"modules", {{"workspaceProfile", "custom"}, {"enabledModules", {"podcasts"}}}}}));
  EXPECT_EQ(move.setFlag, "legacyModules");
  EXPECT_EQ(move.removeKeys, std::vector<std::string>{"mirel.modules.v1"});

  // A set flag or an absent key means no run.
  EXPECT_FALSE(planLegacyModulesMove(keys, true).run);
  EXPECT_FALSE(planLegacyModulesMove({}, false).run);
  // "[]" is not a record, so nothing runs and the key stays in storage instead of being removed.
  const LegacyMove broken = planLegacyModulesMove({{"mirel.modules.v1", "[]"}}, false);
  EXPECT_FALSE(broken.run);
  EXPECT_TRUE(broken.removeKeys.empty());
}

}  // namespace
}  // namespace mirel::settings
