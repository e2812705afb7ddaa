// analyzeText: the words of a text with their lemma candidates, in one pass.
//
// The language is normalised and "" or "auto" analyse as "en". No token is
// dropped: numbers and symbols are word-like too, and callers keep the words
// they count with isCountableSurface (vocab_key.h).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/lang/lemma.h"
#include "core/lang/segment.h"

namespace mirel::lang {

struct AnalyzedToken {
  std::int32_t start = 0;  // UTF-16 offsets into the analysed text
  std::int32_t end = 0;
  // The token's lemma candidates are TextAnalysis::candidates
  // [firstCandidate, firstCandidate + candidateCount).
  std::uint32_t firstCandidate = 0;
  std::uint32_t candidateCount = 0;
};

struct TextAnalysis {
  std::string lang;  // the normalised code ("en" for "" and "auto")
  std::vector<AnalyzedToken> tokens;
  StringPool candidates;

  std::vector<std::u16string> candidatesOf(const AnalyzedToken& token) const;
};

using Segmenter = std::function<std::vector<WordToken>(std::u16string_view, std::string_view)>;

struct AnalyzeOptions {
  Segmenter segment;  // replaces segmentWords when set
};

TextAnalysis analyzeText(std::u16string_view text, std::string_view lang,
                         const AnalyzeOptions& options = {});

}  // namespace mirel::lang
