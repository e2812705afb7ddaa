// Proper-noun protection: names of people, places, works and brands are
// found in a text, replaced by numbered markers before the text goes to a
// translator, and put back afterwards according to their policy, so that a
// translator cannot mistranslate them.
//
// Offsets are UTF-16 code units, as the page counts them.
//
//   auto spans = detectProperNouns(text, {glossary, extraTerms, "translate-with-original"});
//   auto masked = maskProperNouns(text, spans);        // "ZQZ0ZQZ met ZQZ1ZQZ"
//   auto restored = restoreAndSegment(translated, masked.table);
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/translate/translation.h"

namespace mirel::translate {

struct GlossaryTerm {
  std::string source;
  std::optional<std::string> policy;
  std::optional<std::string> translation;
  std::optional<std::string> transliteration;
  bool caseSensitive = false;
};

// Terms of a resolved glossary (see resolveGlossaryTerms).
std::vector<GlossaryTerm> glossaryTermsFromJson(const nlohmann::json& terms);

// Added before the user's glossary on every translation.
const std::vector<GlossaryTerm>& SEED_GLOSSARY();

struct ProperNounSpan {
  std::size_t start = 0;  // UTF-16 offsets into the text
  std::size_t end = 0;
  std::string source;
  std::string origin;  // "glossary", "llm" or "heuristic"
  std::string policy;
  std::optional<std::string> translation;
  std::optional<std::string> transliteration;
};

struct DetectOptions {
  std::vector<GlossaryTerm> glossary;
  std::vector<GlossaryTerm> extraTerms;  // names the AI found
  std::string defaultPolicy = "translate-with-original";
  bool heuristics = true;
};

// Spans in text order; spans whose policy is "literal" are left out.
std::vector<ProperNounSpan> detectProperNouns(std::string_view text, const DetectOptions& options);

struct MaskedText {
  std::string text;
  std::vector<ProperNounSpan> table;  // marker i stands for table[i]
};

// Replaces the spans, in order, by "ZQZ" + index + "ZQZ".
MaskedText maskProperNouns(std::string_view text, const std::vector<ProperNounSpan>& spans);

// Puts the names back into a translated masked text. A translation that
// lost, invented or mangled a marker gives the plain translation with every
// marker-like sequence removed and no segments.
TranslationResult restoreAndSegment(std::string_view translated,
                                    const std::vector<ProperNounSpan>& table);

struct ProperNounSettings {
  std::string policy = "translate-with-original";
  std::vector<GlossaryTerm> glossary;  // seed terms first, then the user's
};

// Finds names the AI knows in `text`; failures give none.
using ProperNounDetector = std::function<std::vector<GlossaryTerm>(
    const std::string& text, const std::string& target, const CancelFlag& cancel)>;

// Masks the names of each request before `inner` sees it and restores them
// in the answer.
std::unique_ptr<TranslationProvider> createProperNounProvider(
    std::unique_ptr<TranslationProvider> inner, std::function<ProperNounSettings()> settings,
    ProperNounDetector detector = {});

}  // namespace mirel::translate
