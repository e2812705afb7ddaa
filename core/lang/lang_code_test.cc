/*
 * Checks normalisation against a table, the base and segmenter forms derived from it, RTL
 * detection on the first subtag, and the engine constants.
 */
#include "core/lang/lang_code.h"

#include <gtest/gtest.h>

namespace mirel::lang {
namespace {

TEST(NormalizeLangCode, Table) {
  // "mo" alone is the legacy code for ro, but after "zh-" it is a marker for zh-TW; "xx-!!" shows
  // that neither subtag is validated.
  const std::pair<const char*, const char*> cases[] = {
      {"", ""},
      {"   ", ""},
      {"ZH_hk", "zh-TW"},
      {"zh-Hant", "zh-TW"},
      {"zh-mo", "zh-TW"},
      {"zh-TW", "zh-TW"},
      {"zh-Hans-SG", "zh-CN"},
      {"zh", "zh-CN"},
      {"iw", "he"},
      {"in", "id"},
      {"ji", "yi"},
      {"jw", "jv"},
      {"mo", "ro"},
      {"pt-BR", "pt"},
      {"en_US", "en"},
      {" auto ", "auto"},
      {"AUTO", "auto"},
      {"auto-x", "auto"},
      {"EN", "en"},
      {"xx-!!", "xx"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(normalizeLangCode(in), out) << in;
}

TEST(LangCodeForms, BaseAndSegmenterLocale) {
  EXPECT_EQ(baseLang("zh-TW"), "zh");
  EXPECT_EQ(baseLang("pt_BR"), "pt");
  EXPECT_EQ(baseLang(""), "");
  EXPECT_EQ(segmenterLocale("zh-TW"), "zh");
  EXPECT_EQ(segmenterLocale("zh_CN"), "zh");
  EXPECT_EQ(segmenterLocale(""), "en");
  EXPECT_EQ(segmenterLocale("auto"), "en");
  EXPECT_EQ(segmenterLocale("ja-JP"), "ja");
}

TEST(IsRtlLang, FirstSubtagOnly) {
  for (const char* code : {"ar", "he", "fa-IR", "UR", "ps_AF"})
    EXPECT_TRUE(isRtlLang(code)) << code;
  // "arx" and "fa2" fail because the whole first subtag must match, and "iw" fails because
  // isRtlLang does not normalise.
  for (const char* code : {"iw", "en", "", "arx", "fa2"}) EXPECT_FALSE(isRtlLang(code)) << code;
}

TEST(Constants, Values) {
  // Records store the engine version, so this value changes only together with a change that makes
  // those records stale.
  EXPECT_EQ(LANGUAGE_ENGINE_VERSION, 1);
  EXPECT_EQ(SAMPLE_LIMIT, 1000);
  EXPECT_EQ(COMMON_LEARNING_LANGS.front(), "en");
  EXPECT_EQ(COMMON_LEARNING_LANGS.back(), "zh-CN");
}

}  // namespace
}  // namespace mirel::lang
