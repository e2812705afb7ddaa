/*
 * Runs the lang.* commands through a registry filled by registerLangCommands, using the fixture's
 * run for answers and errorCode for refusals. It pins the registered names, sample answers, UTF-16
 * offsets over UTF-8 input, the handling of malformed bytes, the shapes of analysis and batch
 * results, a search hit, argument errors and the text cap.
 */
#include "core/lang/lang_commands.h"

#include <gtest/gtest.h>

#include "core/command_test_support.h"
#include "core/error.h"

namespace mirel::lang {
namespace {

using nlohmann::json;

class LangCommands : public CommandsTest {
 protected:
  LangCommands() { registerLangCommands(registry_); }
};

TEST_F(LangCommands, EveryOperationIsRegistered) {
  std::vector<std::string> names;
  for (const auto& info : registry_.list()) names.push_back(info.name);
  const std::vector<std::string> expected = {
      "lang.analyzeBatch",      "lang.analyzeText",   "lang.constants",
      "lang.detectScript",      "lang.dirOf",         "lang.isCountableSurface",
      "lang.isRtlLang",         "lang.koDeinflect",   "lang.lemmaCandidates",
      "lang.normalizeLangCode", "lang.searchSection", "lang.segmentSentences",
      "lang.segmentWords",      "lang.vocabKey"};
  // The expected names are in alphabetical order, not registration order, so this comparison
  // relies on list() returning them by name.
  EXPECT_EQ(names, expected);
}

TEST_F(LangCommands, SimpleValues) {
  EXPECT_EQ(run("lang.normalizeLangCode", {{"code", "ZH_hk"}}), "zh-TW");
  // An absent code is the unknown language, which normalises to "".
  EXPECT_EQ(run("lang.normalizeLangCode", json::object()), "");
  EXPECT_EQ(run("lang.isRtlLang", {{"code", "fa-IR"}}), true);
  EXPECT_EQ(run("lang.isRtlLang", {{"code", "iw"}}), false);
  EXPECT_EQ(run("lang.dirOf", {{"script", "hebrew"}}), "rtl");
  EXPECT_EQ(run("lang.vocabKey", {{"surface", "\"Don't!\""}, {"lang", "en"}}), "don't");
  // "2024" has no letter, so it is not countable.
  EXPECT_EQ(run("lang.isCountableSurface", {{"surface", "2024"}}), false);
  // The surface as given, then lower-cased, then the shorter forms that the English rules derive.
  EXPECT_EQ(run("lang.lemmaCandidates", {{"surface", "Houses"}, {"lang", "en"}}),
            json({"Houses", "houses", "house", "hous"}));
  EXPECT_EQ(run("lang.koDeinflect", {{"word", "학교에서"}}).at(0), "학교");
  EXPECT_EQ(run("lang.detectScript", {{"text", "שלום"}}),
            json({{"script", "hebrew"}, {"lang", "he"}, {"dir", "rtl"}}));
  EXPECT_EQ(run("lang.detectScript", {{"text", "..."}}),
            json({{"script", "latin"}, {"dir", "ltr"}}));
  const json constants = run("lang.constants", json::object());
  EXPECT_EQ(constants["LANGUAGE_ENGINE_VERSION"], 1);
  EXPECT_EQ(constants["SAMPLE_LIMIT"], 1000);
  EXPECT_EQ(constants["COMMON_LEARNING_LANGS"],
            json({"en", "es", "fr", "de", "it", "pt", "ru", "ja", "ko", "zh-CN"}));
}

TEST_F(LangCommands, OffsetsAreUtf16EvenThoughTextIsUtf8) {
  // U+20000 lies outside the BMP: it takes four UTF-8 bytes but two UTF-16 units, so it ends at 2.
  // é takes two bytes but one unit, so café spans 3 to 7.
  const json words =
      run("lang.segmentWords", {{"text", "\xF0\xA0\x80\x80 caf\xC3\xA9"}, {"lang", "zh"}});
  ASSERT_EQ(words.size(), 2u);
  EXPECT_EQ(words[0], json({{"start", 0}, {"end", 2}, {"surface", "\xF0\xA0\x80\x80"}}));
  EXPECT_EQ(words[1], json({{"start", 3}, {"end", 7}, {"surface", "caf\xC3\xA9"}}));

  const json sentences = run("lang.segmentSentences", {{"text", " One. Two? "}, {"lang", "en"}});
  // Sentences are trimmed: the leading space puts One. at 1 to 5, and Two? ends at 10 without the
  // trailing space.
  EXPECT_EQ(sentences, json::parse(R"([{"start":1,"end":5,"text":"One."},
                                         {"start":6,"end":10,"text":"Two?"}])"));
}

TEST_F(LangCommands, MalformedUtf8BecomesReplacementCharacters) {
  // An encoded lone surrogate counts as one unit, so "b" stays at offset 2.
  const json words =
      run("lang.segmentWords", {{"text", std::string("a\xED\xA0\x80 b \xFF")}, {"lang", "en"}});
  ASSERT_FALSE(words.empty());
  EXPECT_EQ(words.back()["surface"], "b");
  // Traced: a at 0, the three surrogate bytes as one U+FFFD at 1, the space at 2, and b at 3. The
  // trailing \xFF becomes a replacement too, but b is still the last word.
  EXPECT_EQ(words.back()["start"], 3);
  EXPECT_NO_THROW(words.dump());  // every string we return is valid UTF-8
}

TEST_F(LangCommands, AnalyzeTextAndBatch) {
  const json a =
      run("lang.analyzeText", {{"text", "Cities in 2024"}, {"lang", "auto"}, {"keys", true}});
  // "auto" resolves to "en"; token 2 is 2024, which has no letter.
  EXPECT_EQ(a["lang"], "en");
  ASSERT_EQ(a["tokens"].size(), 3u);
  EXPECT_EQ(a["tokens"][0]["candidates"], json({"Cities", "cities", "city", "citie", "citi"}));
  EXPECT_EQ(a["tokens"][0]["key"], "cities");
  EXPECT_EQ(a["tokens"][2]["countable"], false);

  // An empty text gives no tokens and keeps the requested language.
  const json plain = run("lang.analyzeText", {{"text", ""}, {"lang", "ja"}});
  EXPECT_EQ(plain, json({{"lang", "ja"}, {"tokens", json::array()}}));

  const json b =
      run("lang.analyzeBatch",
          {{"texts", {"Gatos pretos", "", "um gato"}}, {"lang", "pt-BR"}, {"keys", true}});
  // pt-BR normalises to pt; the empty middle text still has its entry, and in "um gato" the word
  // gato starts at offset 3.
  EXPECT_EQ(b["lang"], "pt");
  ASSERT_EQ(b["results"].size(), 3u);
  EXPECT_EQ(b["results"][0]["tokens"][0]["candidates"], json({"Gatos", "gatos", "gato"}));
  EXPECT_EQ(b["results"][0]["tokens"][0]["key"], "gatos");
  EXPECT_TRUE(b["results"][1]["tokens"].empty());
  EXPECT_EQ(b["results"][2]["tokens"][1]["start"], 3);
}

TEST_F(LangCommands, SearchSection) {
  // With matchCase off, CAFE finds café; wholeWords keeps cafés out, and in this short text before
  // and after hold all the rest of it.
  const json hits = run(
      "lang.searchSection",
      {{"text", "Un café, deux cafés."}, {"query", "CAFE"}, {"lang", "fr"}, {"wholeWords", true}});
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits[0], json({{"start", 3},
                           {"end", 7},
                           {"before", "Un "},
                           {"match", "café"},
                           {"after", ", deux cafés."}}));
}

TEST_F(LangCommands, BadArgumentsAreInvalidArgument) {
  // A missing text, a number as text, a number as lang, texts that are not an array, a non-string
  // in texts, a string as a flag and a missing script all give kInvalidArgument.
  EXPECT_EQ(errorCode("lang.segmentWords", json::object()), kInvalidArgument);
  EXPECT_EQ(errorCode("lang.segmentWords", {{"text", 3}}), kInvalidArgument);
  EXPECT_EQ(errorCode("lang.analyzeText", {{"text", "x"}, {"lang", 5}}), kInvalidArgument);
  EXPECT_EQ(errorCode("lang.analyzeBatch", {{"texts", "x"}}), kInvalidArgument);
  EXPECT_EQ(errorCode("lang.analyzeBatch", {{"texts", {"a", 1}}}), kInvalidArgument);
  EXPECT_EQ(errorCode("lang.searchSection", {{"text", "a"}, {"query", "a"}, {"matchCase", "yes"}}),
            kInvalidArgument);
  EXPECT_EQ(errorCode("lang.dirOf", json::object()), kInvalidArgument);
}

}  // namespace
}  // namespace mirel::lang

namespace mirel::lang {
namespace {

// Texts are capped in UTF-16 units, whatever their UTF-8 length: a CJK text
// at the cap takes three bytes a unit and still passes.
TEST_F(LangCommands, TextsPastTheCapAreRefused) {
  const std::string ascii(kMaxCallTextUnits, 'a');
  std::string cjk;
  // 262,144 copies of a three-byte character make 786,432 bytes, whose third equals the cap, and
  // 262,144 units, also the cap, so the text passes both checks.
  for (std::size_t i = 0; i < kMaxCallTextUnits; ++i) cjk += "\xE6\x97\xA5";  // 日
  struct Case {
    const char* command;
    json args;
    const char* code;
  };
  // An empty code means the call must succeed; one unit past the cap, in either script, is
  // refused.
  const std::vector<Case> cases = {
      {"lang.detectScript", {{"text", ascii}}, ""},
      {"lang.detectScript", {{"text", cjk}}, ""},
      {"lang.detectScript", {{"text", ascii + "a"}}, kInvalidArgument},
      {"lang.detectScript", {{"text", cjk + "\xE6\x97\xA5"}}, kInvalidArgument},
      {"lang.segmentWords", {{"text", ascii + " a"}, {"lang", "en"}}, kInvalidArgument},
      {"lang.segmentSentences", {{"text", ascii + "."}, {"lang", "en"}}, kInvalidArgument},
      {"lang.analyzeText", {{"text", ascii + "a"}, {"lang", "en"}}, kInvalidArgument},
      {"lang.searchSection", {{"text", ascii + "a"}, {"query", "a"}}, kInvalidArgument},
      // The texts of one batch share the cap.
      {"lang.analyzeBatch",
       {{"texts", {ascii.substr(0, kMaxCallTextUnits / 2), ascii.substr(0, kMaxCallTextUnits / 2)}},
        {"lang", "en"}},
       ""},
      {"lang.analyzeBatch",
       {{"texts",
         {ascii.substr(0, kMaxCallTextUnits / 2), ascii.substr(0, kMaxCallTextUnits / 2), "a"}},
        {"lang", "en"}},
       kInvalidArgument},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + c.code);
    EXPECT_EQ(errorCode(c.command, c.args), c.code);
  }
}

}  // namespace
}  // namespace mirel::lang
