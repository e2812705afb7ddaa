/*
 * Tests pin down how the hub helpers behave on damaged and edge-case input. They check that stored
 * settings are repaired one field at a time, that glossary filtering keeps only well-formed terms,
 * and that the translatable pair rules hold. They also cover when privacy mode switches the
 * provider to "deepl", how the target language falls back, and when the "cn" provider is offered.
 */
#include "core/translate/hub.h"

#include <gtest/gtest.h>

namespace mirel::translate {
namespace {

using json = nlohmann::json;

TEST(TranslationHub, RepairsEachFieldOnItsOwn) {
  // Good values ("deepl", "panel", "literal") sit beside bad ones, so the test shows that one bad
  // field never resets its neighbours.
  const json stored = {{"enabled", "yes"},
                       {"provider", "deepl"},
                       {"targetLang", "ZH_hk"},
                       {"source", ""},
                       {"displayMode", "sideways"},
                       {"pdfDisplay", "panel"},
                       {"properNounPolicy", "literal"},
                       {"dock", {{"x", 10}, {"y", "far"}}},
                       {"unknown", 1}};
  const auto hub = resolveTranslationHub(stored);
  EXPECT_EQ(hub["enabled"], true);
  EXPECT_EQ(hub["provider"], "deepl");
  // A region tag in any case and with an underscore is normalised; "ZH_hk" must come out as
  // "zh-TW".
  EXPECT_EQ(hub["targetLang"], "zh-TW");
  EXPECT_EQ(hub["source"], "auto");
  EXPECT_EQ(hub["displayMode"], "bilingual");
  EXPECT_EQ(hub["pdfDisplay"], "panel");
  EXPECT_EQ(hub["properNounPolicy"], "literal");
  // A dock with one non-numeric coordinate is dropped as a whole to null rather than kept
  // half-repaired.
  EXPECT_TRUE(hub["dock"].is_null());
  EXPECT_FALSE(hub.contains("unknown"));
  // A stored value that is not an object yields exactly the defaults.
  EXPECT_EQ(resolveTranslationHub("garbage"), DEFAULT_TRANSLATION_HUB());
  EXPECT_EQ(resolveTranslationHub({{"provider", "babelfish"}})["provider"], "google-free");
}

TEST(TranslationHub, KeepsOnlyWellFormedGlossaryTerms) {
  // Three of these must be rejected: a blank source, a source containing the mask marker, and a
  // bare string.
  const json terms = json::array({
      {{"source", "Frodo"}, {"translation", "弗罗多"}, {"policy", "keep-original"}},
      {{"source", "   "}},
      {{"source", "aZQZb"}},
      "Bilbo",
      {{"source", "Shire"}, {"translation", ""}, {"policy", "other"}, {"caseSensitive", "no"}},
  });
  const auto kept = resolveTranslationHub({{"glossary", terms}})["glossary"];
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_EQ(kept[0],
            (json{{"source", "Frodo"}, {"translation", "弗罗多"}, {"policy", "keep-original"}}));
  // The empty translation, the unknown policy and the string-typed caseSensitive are each invalid,
  // so only the source survives.
  EXPECT_EQ(kept[1], (json{{"source", "Shire"}}));
}

TEST(TranslationHub, DecidesWhatIsTranslatable) {
  struct Case {
    const char* source;
    const char* target;
    bool translatable;
  } cases[] = {{"en-GB", "en", false}, {"zh-TW", "zh-CN", false}, {"auto", "fr", true},
               {"", "fr", true},       {"de", "", false},         {"de", "en", true}};
  for (const auto& c : cases) {
    EXPECT_EQ(isTranslatable(c.source, c.target), c.translatable) << c.source << "→" << c.target;
  }
}

TEST(TranslationHub, PrefersDeeplOnlyForSignedInPrivacyWithKeylessChoice) {
  const json privacy = {{"provider", "azure-free"}, {"privacyMode", true}};
  EXPECT_EQ(preferredProvider(privacy, true), "deepl");
  EXPECT_EQ(preferredProvider(privacy, false), "azure-free");
  EXPECT_EQ(preferredProvider({{"provider", "google-byok"}, {"privacyMode", true}}, true),
            "google-byok");
  EXPECT_EQ(effectiveTargetLang({{"targetLang", "fr"}}, "de"), "fr");
  // An empty hub target falls back to the interface language, where "zh" normalises to "zh-CN".
  EXPECT_EQ(effectiveTargetLang({{"targetLang", ""}}, "zh"), "zh-CN");
  EXPECT_EQ(effectiveTargetLang(json::object(), ""), "en");
  EXPECT_TRUE(cnProviderOffered({{"provider", "cn"}}, false));
  EXPECT_FALSE(cnProviderOffered({{"provider", "deepl"}}, false));
}

}  // namespace
}  // namespace mirel::translate
