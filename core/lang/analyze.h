// analyzeText: the words of a text, whose lemma candidates are computed when
// asked for.
//
// The language is normalised and "" or "auto" analyse as "en". No token is
// dropped: numbers and symbols are word-like too, and callers keep the words
// they count with isCountableSurface (vocab_key.h). Most callers only need the
// words and their keys (painting a section), so analysing a text costs one
// segmentation and one copy of the text; the candidates of a token are derived
// from its surface by candidatesOf or appendCandidatesOf, always the same as
// lemmaCandidates(surface, lang).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/lang/lemma.h"
#include "core/lang/segment.h"

namespace mirel::lang {

// A word of the analysed text: the UTF-16 offsets [start, end) into it.
using AnalyzedToken = WordToken;

struct TextAnalysis {
  std::string lang;     // the normalised code ("en" for "" and "auto")
  std::u16string text;  // a copy of the analysed text, which the tokens index
  std::vector<AnalyzedToken> tokens;
  LemmaRules rules = LemmaRules::kEnglish;  // the lemma rules of `lang`

  std::u16string_view surfaceOf(const AnalyzedToken& token) const {
    return lang::surfaceOf(text, token);
  }
  // The token's lemma candidates.
  std::vector<std::u16string> candidatesOf(const AnalyzedToken& token) const;
  // As candidatesOf, appending to `out`; returns how many were appended.
  std::size_t appendCandidatesOf(const AnalyzedToken& token, StringPool& out) const;
};

using Segmenter = std::function<std::vector<WordToken>(std::u16string_view, std::string_view)>;

struct AnalyzeOptions {
  Segmenter segment;  // replaces segmentWords when set
};

TextAnalysis analyzeText(std::u16string_view text, std::string_view lang,
                         const AnalyzeOptions& options = {});

}  // namespace mirel::lang
