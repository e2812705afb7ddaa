/*
 * Tests the system settings record: the base record of defaults, repair of a stored record by
 * migration, device defaults with overrides applied in order, and the filtering of synced
 * settings. Migration is checked one stored field at a time. It always returns every base field
 * and drops unknown ones. Sync coercion differs in two ways: it adds no field that was absent, and
 * it turns a non-record into an empty object.
 */
#include "core/settings/system_settings.h"

#include <gtest/gtest.h>

namespace mirel::settings {
namespace {

using nlohmann::json;

// A fixed clock for every call. It comes back as the startedAt that migration stamps on a learning
// language entry that lacks one.
constexpr std::int64_t kNow = 1797393274000;

// The 21 table entries plus the nine nested records sampled after the loop account for all 30
// fields. A new field therefore needs both the count and a check updated.
TEST(SystemSettings, BaseHasEveryFieldWithItsDefault) {
  const json base = settingsBase();
  EXPECT_EQ(base.size(), 30u);
  const std::pair<const char*, json> defaults[] = {
      {"schemaVersion", 1},
      {"keepLogin", true},
      {"autoUpload", true},
      {"openLastBooks", true},
      {"autoImportBooksOnOpen", false},
      {"autoCheckUpdates", true},
      {"screenWakeLock", false},
      {"openBookInNewWindow", false},
      {"telemetryEnabled", false},
      {"annotationQuickAction", "dictionary"},
      {"ratingShareConsent", "unset"},
      {"syncCategories", json::object()},
      {"customShortcuts", json::object()},
      {"examplesEnabled", true},
      {"passiveCapture", false},
      {"srsCardTypes", {"recognition", "production", "cloze", "listening"}},
      {"learningLanguages", json::array()},
      {"locale", ""},
      {"librarySearchSort", "relevance"},
      {"autoMatchMetadata", true},
      {"lastOpenBooks", json::array()},
  };
  for (const auto& [field, value] : defaults) EXPECT_EQ(base[field], value) << field;
  EXPECT_EQ(base["modules"]["workspaceProfile"], "custom");
  EXPECT_EQ(base["modules"]["enabledModules"].size(), 11u);
  EXPECT_EQ(base["readingStats"]["dailyGoalMinutes"], 20);
  EXPECT_EQ(base["home"]["density"], "comfortable");
  EXPECT_EQ(base["srsScheduling"]["engine"], "fsrs");
  EXPECT_EQ(base["tts"]["highlight"]["color"], "#ffd54a");
  EXPECT_EQ(base["translationHub"]["provider"], "google-free");
  EXPECT_EQ(base["rsvp"]["defaultWpm"], 300);
  EXPECT_EQ(base["libraryView"]["sortKey"], "updated");
  EXPECT_EQ(base["contentTransform"]["chineseConvert"], "off");
}

// Any input that is not a JSON object, null and an empty array included, is replaced wholesale by
// the base.
TEST(SystemSettings, MigrateANonRecordGivesTheBase) {
  for (const json& v : {json(), json(1), json("x"), json::array()}) {
    EXPECT_EQ(migrateSystemSettings(v, kNow), settingsBase()) << v;
  }
}

// The cases follow a pattern. A value of the right type and allowed range stays. A wrong type or
// an unknown enum value falls back to the default. Maps and lists are filtered element by element.
// schemaVersion is forced to 1 whatever was stored.
TEST(SystemSettings, MigrateRepairsEachField) {
  // Two cases need a closer look. The learningLanguages case expects "en-US" and "en" to come out
  // as a single "en" entry carrying startedAt kNow. The srsCardTypes case expects the surviving
  // types in the base's order, recognition before cloze, not in the stored order.
  struct Case {
    const char* field;
    json stored;
    json expected;
  } cases[] = {
      {"schemaVersion", 7, 1},
      {"keepLogin", false, false},
      {"keepLogin", "no", true},
      {"autoImportBooksOnOpen", 1, false},
      {"telemetryEnabled", true, true},
      {"annotationQuickAction", "wikipedia", "dictionary"},
      {"annotationQuickAction", "note", "note"},
      {"annotationQuickAction", "shout", "dictionary"},
      {"ratingShareConsent", "granted", "granted"},
      {"ratingShareConsent", "maybe", "unset"},
      {"syncCategories", {{"vocab", false}, {"x", "y"}}, {{"vocab", false}}},
      {"syncCategories", "all", json::object()},
      {"customShortcuts", {{"open", "Mod+O"}, {"bad", 1}, {"", "X"}}, {{"open", "Mod+O"}}},
      {"customShortcuts", json::array(), json::object()},
      {"srsCardTypes", {"cloze", "bogus", "recognition"}, {"recognition", "cloze"}},
      {"srsCardTypes", "cloze", {"recognition", "production", "cloze", "listening"}},
      {"locale", "de", "de"},
      {"locale", 5, ""},
      {"librarySearchSort", "reading", "reading"},
      {"librarySearchSort", "newest", "relevance"},
      {"autoMatchMetadata", nullptr, true},
      {"lastOpenBooks", {"a", 1, "b"}, {"a", "b"}},
      {"lastOpenBooks", "a", json::array()},
      {"learningLanguages", "en", json::array()},
      {"learningLanguages",
       {{{"targetLang", "en-US"}}, {{"targetLang", "en"}}},
       {{{"targetLang", "en"}, {"startedAt", kNow}}}},
      {"modules",
       "x",
       {{"workspaceProfile", "custom"},
        {"enabledModules", settingsBase()["modules"]["enabledModules"]}}},
  };
  for (const Case& c : cases) {
    // Wrapping the field in a one-key object makes the input a record, so the non-record path of
    // the previous test is never taken.
    const json out = migrateSystemSettings(json{{c.field, c.stored}}, kNow);
    EXPECT_EQ(out[c.field], c.expected) << c.field << " " << c.stored;
    // Checks that a single-field input is completed to the full base, with no field added or lost.
    EXPECT_EQ(out.size(), settingsBase().size());
  }
}

// Several repairs happen in one record. A maximum page clamp below the minimum is raised to it, so
// 5000 becomes 40000. An unknown top-level field is dropped. Nested records are repaired member by
// member: a mistyped tts rate resets to 1, a valid pitch stays, an unknown member goes, and the
// dock object is kept as stored.
TEST(SystemSettings, MigrateEdgeCases) {
  const json out = migrateSystemSettings(
      {{"annotationQuickAction", "wikipedia"},
       {"readingStats", {{"pageClampMinMs", 40000}, {"pageClampMaxMs", 5000}}},
       {"unknownField", 1},
       {"tts", {{"rate", "fast"}, {"pitch", 1.5}, {"extra", true}}},
       {"translationHub", {{"dock", {{"x", 1}, {"y", 2}}}, {"enabled", "yes"}}}},
      kNow);
  EXPECT_EQ(out["annotationQuickAction"], "dictionary");
  EXPECT_EQ(out["readingStats"]["pageClampMinMs"], 40000);
  EXPECT_EQ(out["readingStats"]["pageClampMaxMs"], 40000);
  EXPECT_FALSE(out.contains("unknownField"));
  EXPECT_EQ(out["tts"]["rate"], 1);
  EXPECT_EQ(out["tts"]["pitch"], 1.5);
  EXPECT_FALSE(out["tts"].contains("extra"));
  EXPECT_EQ(out["translationHub"]["dock"], (json{{"x", 1}, {"y", 2}}));
  EXPECT_EQ(out["translationHub"]["enabled"], true);
}

// Migration can start from given defaults instead of the base. Here the absent autoCheckUpdates
// takes the mobile value false, while the stored keepLogin still wins.
TEST(SystemSettings, MigrateOverDeviceDefaults) {
  const json defaults = resolveSystemSettings({"mobile"});
  const json out =
      migrateSystemSettings(json{{"keepLogin", false}}, kNow, defaultSettingsSlots(), defaults);
  EXPECT_EQ(out["autoCheckUpdates"], false);
  EXPECT_EQ(out["keepLogin"], false);
}

TEST(SystemSettings, StoreRules) {
  EXPECT_EQ(defaultsForDevice("mobile", false)["openBookInNewWindow"], false);
  EXPECT_EQ(defaultsForDevice("mobile", false)["autoCheckUpdates"], false);
  EXPECT_EQ(defaultsForDevice("desktop", true), settingsBase());
  // validateStoredSettings yields nothing for a non-record. Otherwise it repairs the record over
  // the defaults it is given: the numeric locale becomes "" and the missing autoCheckUpdates takes
  // the mobile false.
  EXPECT_FALSE(validateStoredSettings(json::array(), settingsBase()));
  const auto valid =
      validateStoredSettings(json{{"locale", 3}}, defaultsForDevice("mobile", false));
  ASSERT_TRUE(valid);
  EXPECT_EQ((*valid)["locale"], "");
  EXPECT_EQ((*valid)["autoCheckUpdates"], false);
}

// A slot supplies both a field's default and its repair function. Both the base and migration take
// srsScheduling from it.
TEST(SystemSettings, SlotsReplaceTheirField) {
  SettingsSlots slots = defaultSettingsSlots();
  slots.srsScheduling = {json{{"engine", "fsrs"}}, [](const json& v) {
                           return json{{"engine", v.value("engine", "") == "sm2" ? "sm2" : "fsrs"}};
                         }};
  EXPECT_EQ(settingsBase(slots)["srsScheduling"], (json{{"engine", "fsrs"}}));
  // The slot's function compares case-sensitively, so "SM2" is repaired to "fsrs". This shows that
  // migration ran the replacement function.
  const json out = migrateSystemSettings(json{{"srsScheduling", {{"engine", "SM2"}}}}, kNow, slots);
  EXPECT_EQ(out["srsScheduling"], (json{{"engine", "fsrs"}}));
}

// ResolveInput is built positionally: a device name, a flag, then two override records applied in
// order over the device defaults. In the last case "fr" from the second record beats "de" from the
// first, and an empty device name still resolves.
TEST(SystemSettings, ResolveMergesOverridesInOrder) {
  struct Case {
    ResolveInput input;
    json expected;  // fields to check
  } cases[] = {
      {{"desktop"},
       {{"openBookInNewWindow", false}, {"autoCheckUpdates", true}, {"screenWakeLock", false}}},
      {{"mobile"}, {{"openBookInNewWindow", false}, {"autoCheckUpdates", false}}},
      {{"eink", false, {{"screenWakeLock", true}}}, {{"screenWakeLock", true}}},
      {{"mobile", true, {{"autoCheckUpdates", true}}, {{"locale", "ja"}}},
       {{"autoCheckUpdates", true}, {"locale", "ja"}}},
      {{"", false, {{"locale", "de"}}, {{"locale", "fr"}}}, {{"locale", "fr"}}},
  };
  for (const Case& c : cases) {
    const json out = resolveSystemSettings(c.input);
    for (const auto& [field, value] : c.expected.items()) EXPECT_EQ(out[field], value) << field;
  }
  // modules merge one level deep; other records are replaced whole.
  const json out = resolveSystemSettings(
      {"", false, {{"modules", {{"workspaceProfile", "reader"}}}}, {{"home", {{"columns", 4}}}}});
  EXPECT_EQ(out["modules"]["workspaceProfile"], "reader");
  EXPECT_EQ(out["modules"]["enabledModules"].size(), 11u);
  EXPECT_EQ(out["home"], (json{{"columns", 4}}));
}

// Only syncable fields that are present are kept. Never-synced fields, unknown fields and some
// invalid values are dropped. Other invalid values are repaired, such as annotationQuickAction to
// "dictionary". Nested records are completed, so tts gains rate 1 beside the given backend.
TEST(SystemSettings, CoerceSyncableKeepsOnlyValidFields) {
  const json incoming = {
      {"schemaVersion", 1},
      {"lastOpenBooks", {"h1"}},
      {"librarySearchSort", "newest"},
      {"annotationQuickAction", "wikipedia"},
      {"ratingShareConsent", "denied"},
      {"keepLogin", "yes"},
      {"autoUpload", false},
      {"locale", "fr"},
      {"syncCategories", {{"a", true}, {"b", 1}}},
      {"modules", {{"enabledModules", {"news"}}}},
      {"srsCardTypes", "cloze"},
      {"learningLanguages", {{{"targetLang", "de"}, {"startedAt", 9}}}},
      {"readingStats", {{"rolloverHour", 99}}},
      {"home", "grid"},
      {"tts", {{"backend", "edge"}}},
      {"bogus", true},
  };
  const json out = coerceSyncableSettings(incoming, kNow);
  EXPECT_FALSE(out.contains("schemaVersion"));
  EXPECT_FALSE(out.contains("lastOpenBooks"));
  EXPECT_FALSE(out.contains("librarySearchSort"));
  EXPECT_FALSE(out.contains("keepLogin"));
  EXPECT_FALSE(out.contains("modules"));
  EXPECT_FALSE(out.contains("srsCardTypes"));
  EXPECT_FALSE(out.contains("home"));
  EXPECT_FALSE(out.contains("bogus"));
  EXPECT_FALSE(out.contains("passiveCapture"));  // absent stays absent
  EXPECT_EQ(out["annotationQuickAction"], "dictionary");
  EXPECT_EQ(out["ratingShareConsent"], "denied");
  EXPECT_EQ(out["autoUpload"], false);
  EXPECT_EQ(out["locale"], "fr");
  EXPECT_EQ(out["syncCategories"], (json{{"a", true}}));
  EXPECT_EQ(out["learningLanguages"], (json{{{"targetLang", "de"}, {"startedAt", 9}}}));
  // The out-of-range 99 is clamped to 23 rather than dropped.
  EXPECT_EQ(out["readingStats"]["rolloverHour"], 23);
  EXPECT_EQ(out["tts"]["backend"], "edge");
  EXPECT_EQ(out["tts"]["rate"], 1);

  // With a valid workspaceProfile, modules survives and its enabledModules list is filtered per
  // element, dropping the number 3.
  const json modules = coerceSyncableSettings(
      {{"modules", {{"workspaceProfile", "reader"}, {"enabledModules", {"reading", 3}}}}}, kNow);
  EXPECT_EQ(modules["modules"],
            (json{{"workspaceProfile", "reader"}, {"enabledModules", {"reading"}}}));
  // A non-record gives an empty object here, where migration would give the full base.
  EXPECT_EQ(coerceSyncableSettings("x", kNow), json::object());
}

// From the full base exactly two fields are withheld, leaving 28 of the 30.
TEST(SystemSettings, SyncableLeavesOutTheNeverSyncedSet) {
  const json record = settingsBase();
  const json out = syncableSettings(record);
  EXPECT_EQ(out.size(), record.size() - 2);
  EXPECT_FALSE(out.contains("schemaVersion"));
  EXPECT_FALSE(out.contains("lastOpenBooks"));
  EXPECT_TRUE(isNeverSynced("lastOpenBooks"));
  EXPECT_FALSE(isNeverSynced("locale"));
}

}  // namespace
}  // namespace mirel::settings
