/*
 * Tests the KRDict parser on a sample answer that covers CDATA, inline tags, named and numeric
 * references, blank senses and an item without senses. They also check the provider's request path
 * and how it fails, and that the reader lookup adds KRDict only for Korean language tags when the
 * switch is on.
 */
#include "core/dictionary/krdict.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "core/dictionary/reader_lookup.h"
#include "core/dictionary/test_support.h"

namespace mirel::dict {
namespace {

// The second item has only an empty definition, so it yields no entry, and the blank second sense
// of the first item is dropped.
const char* kAnswer = R"(<?xml version="1.0" encoding="UTF-8"?>
<channel><total>2</total>
<item><target_code>1</target_code><word>학교</word><pronunciation>학꾜</pronunciation><pos>명사</pos>
  <sense><sense_order>1</sense_order><definition><![CDATA[학생을 <b>가르치는</b> 곳.]]></definition>
    <translation><trans_word>school</trans_word><trans_dfn>An institution &amp; &#39;place&#39; &#x1F3EB; &lt;x&gt;</trans_dfn></translation>
    <example>학교에 가다.</example><example> 학교가 멀다 </example></sense>
  <sense><definition>  </definition></sense>
  <sense><definition>두 번째 &quot;뜻&quot;</definition></sense>
</item>
<item><word>없음</word><sense><definition></definition></sense></item>
</channel>)";

TEST(Krdict, ParsesItemsSensesAndText) {
  KrdictOptions options;
  options.siteUrl = "https://krdict.example/";
  options.licenseUrl = "https://license.example/";
  auto entries = parseKrdictAnswer(kAnswer, options);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].word, "학교");
  EXPECT_EQ(entries[0].phonetic, "학꾜");
  EXPECT_EQ(entries[0].partOfSpeech, "명사");
  ASSERT_EQ(entries[0].senses->size(), 2u);
  // Taken from trans_dfn, not the CDATA definition, with "&amp;", "&#39;", "&#x1F3EB;", "&lt;" and
  // "&gt;" decoded.
  EXPECT_EQ(entries[0].senses->at(0).definition, "An institution & 'place' 🏫 <x>");
  EXPECT_EQ(entries[0].senses->at(0).examples,
            (std::vector<std::string>{"학교에 가다.", "학교가 멀다"}));
  EXPECT_EQ(entries[0].senses->at(1).definition, "두 번째 \"뜻\"");
  EXPECT_EQ(entries[0].attribution->name, "국립국어원 한국어기초사전 (KRDict)");
  EXPECT_EQ(entries[0].attribution->url, "https://krdict.example/");
  EXPECT_EQ(entries[0].attribution->licenseUrl, "https://license.example/");

  auto plain = parseKrdictAnswer(
      "<item><word>a</word><sense><definition>x<i>y</i></definition></sense></item>", {});
  EXPECT_EQ(plain.at(0).senses->at(0).definition, "xy");
  EXPECT_TRUE(parseKrdictAnswer("<error><error_code>010</error_code></error>", {}).empty());
}

TEST(Krdict, ProviderRequestsAndFailures) {
  std::vector<std::string> paths;
  int status = 200;
  bool offline = false;
  auto provider = createKrdictProvider({}, [&](const std::string& path) {
    paths.push_back(path);
    if (offline) throw std::runtime_error("offline");
    return ServiceAnswer{status, kAnswer};
  });
  // Whitespace trims to nothing, so no request is recorded.
  EXPECT_TRUE(provider.lookup("  ").empty());
  EXPECT_TRUE(paths.empty());
  EXPECT_EQ(provider.lookup(" 학교 ").size(), 1u);
  // The surrounding spaces are trimmed before encoding, and trans_lang takes the default option
  // "1".
  EXPECT_EQ(paths.back(), "/api/krdict?q=%ED%95%99%EA%B5%90&trans_lang=1");
  status = 500;
  EXPECT_TRUE(provider.lookup("학교").empty());
  offline = true;
  EXPECT_TRUE(provider.lookup("학교").empty());
}

TEST(Krdict, JoinsKoreanBooksOnlyWhenSwitchedOn) {
  testing::TempDir dir;
  Storage storage(dir.path());
  DictionaryStore store(storage);
  ServiceGet get = [](const std::string& path) {
    if (path.starts_with("/api/krdict")) return ServiceAnswer{200, kAnswer};
    return ServiceAnswer{404, ""};
  };
  auto ids = [](const ReaderLookup& l) {
    std::vector<std::string> out;
    for (const auto& [meta, provider] : l.dictionaries()) out.push_back(meta.id);
    return out;
  };
  // The only difference between these option sets is the third field, which turns KRDict on.
  ReaderLookupOptions off{get, {}, false, {}};
  ReaderLookupOptions on{get, {}, true, {}};
  // Korean with the switch off, and a non-Korean language with it on, both leave only the free
  // dictionary.
  EXPECT_EQ(ids(*buildReaderLookup("ko", store, off)), std::vector<std::string>{"free-dictionary"});
  EXPECT_EQ(ids(*buildReaderLookup("en", store, on)), std::vector<std::string>{"free-dictionary"});
  // A language tag with a region still counts as Korean.
  auto korean = buildReaderLookup("ko-KR", store, on);
  EXPECT_EQ(ids(*korean), (std::vector<std::string>{"free-dictionary", "krdict"}));
  auto groups = korean->lookup("학교", false);
  ASSERT_EQ(groups.size(), 1u);
  // The free dictionary's requests get 404 here and give no group, so KRDict's entries form the
  // only group.
  EXPECT_EQ(groups[0].dictionaryName, "KRDict");
}

}  // namespace
}  // namespace mirel::dict
