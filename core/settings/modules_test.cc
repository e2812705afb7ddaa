/*
 * Tests the module and workspace-profile rules: the default set, the switch layout drawn from
 * ALL_MODULES, resolving stored lists, profile lookup and reverse matching, switching one module,
 * and repairing stored JSON. Expected lists are written out in full, so these tests also fix the
 * ALL_MODULES order and the PROFILE_MATCH_ORDER tie-breaking that the rest of the settings code
 * relies on.
 */
#include "core/settings/modules.h"

#include <gtest/gtest.h>

namespace mirel::settings {
namespace {

using nlohmann::json;
using List = std::vector<std::string>;

// The eleven are the onByDefault entries of ALL_MODULES. study-texts, handwriting, a11y, companion
// and ambient are off, so the expected list follows table order, for example study before
// academic.
TEST(Modules, DefaultsAreTheElevenOnModulesInModuleOrder) {
  const ModuleSettings d = defaultModuleSettings();
  EXPECT_EQ(d.workspaceProfile, "custom");
  EXPECT_EQ(d.enabledModules,
            (List{"reading", "language-learning", "podcasts", "audiobooks", "manga", "news",
                  "study", "academic", "social", "sources", "rsvp"}));
}

TEST(Modules, SwitchesAreTenInTheirOwnOrder) {
  // Ten slots, one for each entry with a switchPosition above zero. The loop relies on those
  // positions being exactly 1 to 10, each used once.
  std::vector<std::string_view> bySwitch(10);
  for (const ModuleInfo& m : ALL_MODULES) {
    // switchPosition is 1-based, so subtracting one gives the slot. rsvp, at position 2, lands in
    // slot 1 and is second in the expected list.
    if (m.switchPosition > 0) bySwitch[m.switchPosition - 1] = m.label;
  }
  EXPECT_EQ(bySwitch, (std::vector<std::string_view>{"Language learning", "RSVP & visual focus",
                                                     "Audiobooks", "Podcasts", "Manga",
                                                     "News & feeds", "Academic papers", "Exam prep",
                                                     "Catalogs & Send (OPDS)", "Social reading"}));
}

TEST(Modules, ResolveKeepsKnownModulesInOrderWithoutDuplicates) {
  // The input mixes an unknown id with a duplicate. The result gains "reading", drops "bogus",
  // keeps one "news", and is reordered to table order: manga (index 4), news (5), rsvp (12).
  const ModuleSettings s{"custom", {"rsvp", "bogus", "news", "news", "manga"}};
  EXPECT_EQ(resolveEnabledModules(s), (List{"reading", "manga", "news", "rsvp"}));
  EXPECT_TRUE(isModuleEnabled(s, "reading"));
  // An empty stored list still enables "reading", because it is always on.
  EXPECT_TRUE(isModuleEnabled(ModuleSettings{"custom", {}}, "reading"));
  EXPECT_TRUE(isModuleEnabled(s, "news"));
  EXPECT_FALSE(isModuleEnabled(s, "podcasts"));
  // "bogus" appears in the stored list but is not enabled, since isModuleEnabled checks the
  // resolved list, which drops unknown ids.
  EXPECT_FALSE(isModuleEnabled(s, "bogus"));
}

TEST(Modules, ProfilesAndTheirModules) {
  struct Case {
    const char* profile;
    List modules;
  } cases[] = {
      {"reader", {"reading"}},
      {"language-learner", {"reading", "language-learning"}},
      {"listener", {"reading", "podcasts", "audiobooks"}},
      {"manga-reader", {"reading", "manga"}},
      {"news-reader", {"reading", "news"}},
      {"scripture-study", {"reading", "study-texts"}},
      {"student", {"reading", "study"}},
      {"researcher", {"reading", "academic"}},
      {"social", {"reading", "social"}},
      {"custom", {"reading"}},
      {"nonsense", {"reading"}},
  };
  // Each case checks both functions. listener yields podcasts before audiobooks because that is
  // their ALL_MODULES order. "custom" and "nonsense" give "reading" alone.
  for (const Case& c : cases) {
    EXPECT_EQ(modulesForProfile(c.profile), c.modules) << c.profile;
    const ModuleSettings applied = applyWorkspaceProfile(c.profile);
    // The profile name is stored as given, even an unknown one like "nonsense".
    EXPECT_EQ(applied.workspaceProfile, c.profile);
    EXPECT_EQ(applied.enabledModules, c.modules);
  }
}

TEST(Modules, MatchingUsesItsOwnOrderAndFallsBackToCustom) {
  struct Case {
    List modules;
    const char* profile;
  } cases[] = {
      {{"reading"}, "reader"},
      {{}, "reader"},  // "reading" is always on
      {{"audiobooks", "podcasts"}, "listener"},
      {{"reading", "podcasts"}, "custom"},
      {{"social"}, "social"},
      {{"manga", "news"}, "custom"},
      {{"bogus"}, "reader"},
  };
  // Inputs are resolved before comparison. {} becomes {"reading"}, so it matches reader. {"bogus"}
  // loses its only entry and matches reader too. Input order does not matter, so
  // {"audiobooks","podcasts"} is listener. reading plus podcasts alone matches no profile and
  // becomes custom.
  for (const Case& c : cases) EXPECT_EQ(matchProfile(c.modules), c.profile);
}

TEST(Modules, SwitchingEveryModuleOffLeavesReadingAsReader) {
  ModuleSettings s = defaultModuleSettings();
  // Every id is switched off, "reading" included. "reading" survives, and the result is named
  // reader, the first profile in match order whose set is {"reading"}.
  for (const ModuleInfo& m : ALL_MODULES) s = setModuleEnabled(s, m.id, false);
  EXPECT_EQ(s.enabledModules, List{"reading"});
  EXPECT_EQ(s.workspaceProfile, "reader");
}

TEST(Modules, ListenerThenPodcastsOffIsCustom) {
  ModuleSettings s = applyWorkspaceProfile("listener");
  EXPECT_EQ(s.enabledModules, (List{"reading", "podcasts", "audiobooks"}));
  // Removing podcasts leaves {reading, audiobooks}, which no profile matches, so the name falls
  // back to custom.
  s = setModuleEnabled(s, "podcasts", false);
  EXPECT_EQ(s.enabledModules, (List{"reading", "audiobooks"}));
  EXPECT_EQ(s.workspaceProfile, "custom");
  s = setModuleEnabled(s, "podcasts", true);
  // Switching podcasts back on names listener again. The profile is recomputed from the modules on
  // every call, not remembered.
  EXPECT_EQ(s.workspaceProfile, "listener");
}

TEST(Modules, SetModuleEnabledDropsUnknownIdsAndKeepsReading) {
  ModuleSettings s{"custom", {"bogus", "manga"}};
  // Turning "reading" off has no effect. Resolving drops "bogus", and the remaining {reading,
  // manga} matches manga-reader.
  s = setModuleEnabled(s, "reading", false);
  EXPECT_EQ(s.enabledModules, (List{"reading", "manga"}));
  EXPECT_EQ(s.workspaceProfile, "manga-reader");
  // An unknown id switched on is not added, because it is dropped when the list is resolved.
  s = setModuleEnabled(s, "unknown", true);
  EXPECT_EQ(s.enabledModules, (List{"reading", "manga"}));
}

TEST(Modules, CoerceRepairsStoredValues) {
  struct Case {
    json stored;
    ModuleSettings expected;
  } cases[] = {
      {json(), defaultModuleSettings()},
      {json("x"), defaultModuleSettings()},
      {{{"workspaceProfile", 3}, {"enabledModules", {"news", 1, "x"}}}, {"custom", {"news", "x"}}},
      {{{"workspaceProfile", "student"}}, {"student", defaultModuleSettings().enabledModules}},
      {{{"workspaceProfile", "reader"}, {"enabledModules", "news"}},
       {"reader", defaultModuleSettings().enabledModules}},
  };
  // Non-records (null, a string) give the defaults. A numeric profile becomes "custom". The
  // non-text entry 1 is dropped, but the unknown text "x" is kept, because coercion only filters
  // by type and does not resolve. A missing or non-list enabledModules takes the default list
  // while keeping the profile.
  for (const Case& c : cases) EXPECT_EQ(coerceModuleSettings(c.stored), c.expected) << c.stored;
}

TEST(Modules, StrictNeedsATextProfileAndAList) {
  EXPECT_FALSE(strictModuleSettings(json::object()));
  EXPECT_FALSE(strictModuleSettings({{"workspaceProfile", "reader"}}));
  // A profile that is not text is rejected even though the module list is valid.
  EXPECT_FALSE(strictModuleSettings({{"workspaceProfile", 1}, {"enabledModules", json::array()}}));
  auto ok = strictModuleSettings({{"workspaceProfile", "reader"}, {"enabledModules", {"a", 2}}});
  ASSERT_TRUE(ok);
  // The unknown text "a" is kept and the number 2 is dropped. Strict parsing checks shapes, not
  // module ids.
  EXPECT_EQ(*ok, (ModuleSettings{"reader", {"a"}}));
}

}  // namespace
}  // namespace mirel::settings
