/*
 * Checks each piece of the online dictionary: the base-language reduction, the encoded request
 * path, and the answer parser on full and degenerate JSON. It also checks the provider built on a
 * fake ServiceGet that records paths, answers by status, or throws.
 */
#include "core/dictionary/online.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace mirel::dict {
namespace {

TEST(BaseLang, FirstTwoOrThreeLetters) {
  struct Case {
    std::string code, expected;
  };
  // Traces: "ZH_hk" stops at '_' after "zh", and "abcd" stops after three letters. "1en" and " en"
  // end at their first byte with no letters, so they fall back to "en".
  for (const Case& c : std::vector<Case>{{"en", "en"},
                                         {"pt-BR", "pt"},
                                         {"ZH_hk", "zh"},
                                         {"yue", "yue"},
                                         {"abcd", "abc"},
                                         {"", "en"},
                                         {"x", "en"},
                                         {"1en", "en"},
                                         {" en", "en"}}) {
    EXPECT_EQ(baseLang(c.code), c.expected) << c.code;
  }
}

TEST(DictionaryRequestPath, EncodesTheWord) {
  // Space and '&' are percent-encoded, so the word cannot add query parameters. UTF-8 bytes are
  // encoded one by one.
  EXPECT_EQ(dictionaryRequestPath("en", "ice cream&more"),
            "/api/dictionary?lang=en&q=ice%20cream%26more");
  EXPECT_EQ(dictionaryRequestPath("cs", "čaj"), "/api/dictionary?lang=cs&q=%C4%8Daj");
}

TEST(ParseDictionaryAnswer, ReadsSensesPronunciationsAndSource) {
  // The first entry keeps one of its two senses, the second has only an empty definition and is
  // dropped, and the third has only a non-IPA pronunciation.
  const char* body = R"({
    "word": "run",
    "source": {"url": "https://en.wiktionary.org/wiki/run",
               "license": {"name": "CC BY-SA 4.0", "url": "https://creativecommons.org/licenses/by-sa/4.0/"}},
    "entries": [
      {"partOfSpeech": "verb",
       "pronunciations": [{"type": "enpr", "text": "rŭn"}, {"type": "ipa", "text": "/ɹʌn/"}],
       "senses": [{"definition": "To move swiftly.", "examples": ["", "a", "b", "c", "d"]},
                  {"definition": ""}]},
      {"partOfSpeech": "noun", "senses": [{"definition": ""}]},
      {"partOfSpeech": "noun", "pronunciations": [{"type": "enpr", "text": "rŭn"}],
       "senses": [{"definition": "An act of running."}]}
    ]})";
  auto entries = parseDictionaryAnswer(body, "running");
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].word, "run");
  // The IPA form wins even though it is listed second.
  EXPECT_EQ(entries[0].phonetic, "/ɹʌn/");
  EXPECT_EQ(entries[0].partOfSpeech, "verb");
  ASSERT_EQ(entries[0].senses->size(), 1u);
  // The empty example is skipped, and "d" is beyond the three kept.
  EXPECT_EQ(entries[0].senses->at(0).examples, (std::vector<std::string>{"a", "b", "c"}));
  // This is the third entry of the answer, shifted to index 1 because the second was dropped, and
  // it falls back to its only pronunciation.
  EXPECT_EQ(entries[1].phonetic, "rŭn");
  ASSERT_TRUE(entries[0].attribution);
  // There is no source.name, so the default name gets the licence name appended.
  EXPECT_EQ(entries[0].attribution->name, "Wiktionary · CC BY-SA 4.0");
  EXPECT_EQ(entries[0].attribution->url, "https://en.wiktionary.org/wiki/run");
  EXPECT_EQ(entries[0].attribution->licenseUrl, "https://creativecommons.org/licenses/by-sa/4.0/");
}

TEST(ParseDictionaryAnswer, EdgeCases) {
  // source has a url but no name or licence, and the answer has no word field.
  auto noWord = parseDictionaryAnswer(
      R"({"source": {"url": "https://x"}, "entries": [{"senses": [{"definition": "d"}]}]})",
      "asked");
  ASSERT_EQ(noWord.size(), 1u);
  EXPECT_EQ(noWord[0].word, "asked");
  EXPECT_EQ(noWord[0].attribution->name, "Wiktionary");
  EXPECT_FALSE(noWord[0].attribution->licenseUrl);

  auto noSource = parseDictionaryAnswer(R"({"entries": [{"senses": [{"definition": "d"}]}]})", "w");
  EXPECT_FALSE(noSource.at(0).attribution);

  EXPECT_TRUE(
      parseDictionaryAnswer(R"({"entries": [{"senses": [{"definition": ""}]}]})", "w").empty());
  EXPECT_TRUE(parseDictionaryAnswer("not json", "w").empty());
  EXPECT_TRUE(parseDictionaryAnswer(R"({"entries": "x"})", "w").empty());
}

TEST(FreeDictionaryProvider, AsksTheServiceInTheBaseLanguage) {
  std::vector<std::string> paths;
  // The fake returns 404 with a valid body for any other word, which shows that the body of a
  // failed status is ignored.
  auto provider = createFreeDictionaryProvider("pt-BR", [&](const std::string& path) {
    paths.push_back(path);
    if (path.ends_with("q=gato")) {
      return ServiceAnswer{200, R"({"entries": [{"senses": [{"definition": "cat"}]}]})"};
    }
    return ServiceAnswer{404, R"({"entries": [{"senses": [{"definition": "never read"}]}]})"};
  });
  EXPECT_EQ(provider.id, "free-dictionary");
  EXPECT_EQ(provider.lookup("gato").size(), 1u);
  EXPECT_TRUE(provider.lookup("nada").empty());
  // Both paths use "pt", reduced from "pt-BR".
  EXPECT_EQ(paths, (std::vector<std::string>{"/api/dictionary?lang=pt&q=gato",
                                             "/api/dictionary?lang=pt&q=nada"}));
}

TEST(FreeDictionaryProvider, NetworkFailuresArePassedOn) {
  auto provider = createFreeDictionaryProvider(
      "en", [](const std::string&) -> ServiceAnswer { throw std::runtime_error("offline"); });
  // The provider lets fetch exceptions through instead of returning an empty list.
  EXPECT_THROW(provider.lookup("w"), std::runtime_error);
}

TEST(ParseDictionaryAnswer, ANamedSourceIsNotCalledWiktionary) {
  auto entries = parseDictionaryAnswer(
      R"({"source": {"name": "WordNet 3.0, Princeton University", "url": "https://wordnet.princeton.edu/",
                     "license": {"name": "WordNet License", "url": "https://wordnet.princeton.edu/license-and-commercial-use"}},
          "entries": [{"senses": [{"definition": "d"}]}]})",
      "w");
  // A named source replaces the default name.
  EXPECT_EQ(entries.at(0).attribution->name, "WordNet 3.0, Princeton University · WordNet License");
}

}  // namespace
}  // namespace mirel::dict
