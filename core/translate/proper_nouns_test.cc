/*
 * Tests cover the heuristic runs and their exclusions, glossary priority with UTF-16 offsets,
 * marker restoration and its fallback, and the wrapping provider end to end. They include the case
 * where the AI detector throws.
 */
#include "core/translate/proper_nouns.h"

#include <gtest/gtest.h>

namespace mirel::translate {
namespace {

// Reduces spans to their source strings so that whole expected lists can be compared.
std::vector<std::string> sources(const std::vector<ProperNounSpan>& spans) {
  std::vector<std::string> out;
  for (const auto& span : spans) out.push_back(span.source);
  return out;
}

TEST(DetectProperNouns, FindsNameRunsButNotCommonWordsOrHeadings) {
  struct Case {
    const char* text;
    std::vector<std::string> names;
  } cases[] = {
      {"We met Lina van Dorrel today", {"Lina van Dorrel"}},
      {"I think The First Day was long", {}},
      {"The Lord Of The Rings", {}},  // a title line: no multi-word spans
      {"She bought an iPhone from NASA engineers", {"iPhone", "NASA"}},
      {"THE NASA REPORT", {}},           // acronyms of a title line are not names
      {"Paris is lovely", {}},           // a single title-case word never is
      {"we saw Mary  Smith there", {}},  // two spaces break a run
      {"we saw Mary Smith there", {"Mary Smith"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sources(detectProperNouns(c.text, {})), c.names) << c.text;
  }
  // "We met " is 7 units and "Lina van Dorrel" is 15, so the span is [7, 22). With no policy set,
  // it takes the default.
  const auto spans = detectProperNouns("We met Lina van Dorrel today", {});
  ASSERT_EQ(spans.size(), 1u);
  EXPECT_EQ(spans[0].start, 7u);
  EXPECT_EQ(spans[0].end, 22u);
  EXPECT_EQ(spans[0].policy, "translate-with-original");
}

TEST(DetectProperNouns, GlossaryTermsWinAndCarryTheirPolicy) {
  DetectOptions options;
  // The lowercase "frodo" still matches "Frodo" because case is ignored. "Shire" is dropped as
  // literal, and the one-character "字" is too short to match.
  options.glossary = {{"frodo", std::nullopt, "弗罗多", std::nullopt, false},
                      {"李白", "keep-original", std::nullopt, std::nullopt, false},
                      {"Shire", "literal", std::nullopt, std::nullopt, false},
                      {"字", std::nullopt, std::nullopt, std::nullopt, false}};
  const auto spans = detectProperNouns("😀 Frodo, not Frodon, read 李白 in the Shire 字", options);
  ASSERT_EQ(sources(spans), (std::vector<std::string>{"Frodo", "李白"}));
  EXPECT_EQ(spans[0].start, 3u);  // the emoji counts two UTF-16 units
  EXPECT_EQ(spans[0].origin, "glossary");
  EXPECT_EQ(spans[0].translation, "弗罗多");
  EXPECT_EQ(spans[1].policy, "keep-original");
  // A case-sensitive term does not match other casings.
  options.glossary = {{"frodo", std::nullopt, std::nullopt, std::nullopt, true}};
  EXPECT_TRUE(detectProperNouns("Frodo", options).empty());
}

TEST(RestoreAndSegment, PutsNamesBackOrFallsBackWhenMarkersAreDamaged) {
  DetectOptions options;
  options.glossary = {{"Frodo", std::nullopt, "Frodon", std::nullopt, false},
                      {"Sam", "keep-original", std::nullopt, std::nullopt, false}};
  const auto masked = maskProperNouns("Frodo met Sam", detectProperNouns("Frodo met Sam", options));
  // Marker numbers follow the spans' text order.
  EXPECT_EQ(masked.text, "ZQZ0ZQZ met ZQZ1ZQZ");

  auto restored = restoreAndSegment("ZQZ0ZQZ a rencontré ZQZ1ZQZ", masked.table);
  // "Frodo" takes its translation, while "Sam" is kept as written under keep-original.
  EXPECT_EQ(restored.text, "Frodon a rencontré Sam");
  ASSERT_EQ(restored.segments.size(), 3u);
  EXPECT_TRUE(restored.segments[0].isProperNoun);
  EXPECT_EQ(restored.segments[0].original, "Frodo");
  EXPECT_EQ(restored.segments[1].text, " a rencontré ");

  for (const char* damaged :
       {"ZQZ0ZQZ a rencontré", "ZQZ0ZQZ a rencontré ZQZ7ZQZ", "ZQZ0ZQZ a rencontré zqz 1 ZQZ"}) {
    auto fallback = restoreAndSegment(damaged, masked.table);
    EXPECT_EQ(fallback.text.find("ZQZ"), std::string::npos) << damaged;
    EXPECT_TRUE(fallback.segments.empty()) << damaged;
  }
  // Removing both markers leaves two double spaces, which collapse to one each.
  EXPECT_EQ(restoreAndSegment("ZQZ0ZQZ  a rencontré  ZQZ9ZQZ", masked.table).text, " a rencontré ");
  EXPECT_EQ(restoreAndSegment("unchanged", {}).text, "unchanged");
}

// Wraps the text in angle brackets and reports "en" as the detected source, so the test can see
// both the masked input and the restored output.
class EchoProvider : public TranslationProvider {
 public:
  std::string id() const override { return "google-free"; }
  TranslationResult translate(const TranslationRequest& request) override {
    seen = request.text;
    return {"<" + request.text + ">", "en", {}};
  }
  std::string seen;
};

TEST(ProperNounProvider, MasksBeforeTheProviderAndSurvivesAFailingDetector) {
  auto inner = std::make_unique<EchoProvider>();
  auto* echo = inner.get();
  auto provider = createProperNounProvider(
      std::move(inner),
      [] {
        ProperNounSettings settings;
        settings.glossary = SEED_GLOSSARY();
        return settings;
      },
      [](const std::string&, const std::string&, const CancelFlag&) -> std::vector<GlossaryTerm> {
        throw std::runtime_error("no AI");
      });
  auto result = provider->translate({"I love Coldplay", "auto", "de", nullptr});
  EXPECT_EQ(echo->seen, "I love ZQZ0ZQZ");
  EXPECT_EQ(result.text, "<I love Coldplay>");
  EXPECT_EQ(result.detectedSource, "en");
  EXPECT_EQ(result.segments.size(), 3u);
}

}  // namespace
}  // namespace mirel::translate
