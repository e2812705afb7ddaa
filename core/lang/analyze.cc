#include "core/lang/analyze.h"

#include "core/lang/lang_code.h"

namespace mirel::lang {

std::vector<std::u16string> TextAnalysis::candidatesOf(const AnalyzedToken& token) const {
  std::vector<std::u16string> out;
  out.reserve(token.candidateCount);
  for (std::uint32_t i = 0; i < token.candidateCount; ++i) {
    out.emplace_back(candidates[token.firstCandidate + i]);
  }
  return out;
}

TextAnalysis analyzeText(std::u16string_view text, std::string_view lang,
                         const AnalyzeOptions& options) {
  TextAnalysis result;
  result.lang = normalizeLangCode(lang);
  if (result.lang.empty() || result.lang == AUTO_LANG) result.lang = "en";
  const LemmaRules rules = lemmaRulesOf(result.lang);

  std::vector<WordToken> words;
  if (options.segment) {
    words = options.segment(text, result.lang);
  } else {
    appendWords(text, result.lang, words);
  }
  result.tokens.reserve(words.size());
  for (const WordToken& w : words) {
    const auto first = static_cast<std::uint32_t>(result.candidates.size());
    const std::size_t n = appendLemmaCandidates(surfaceOf(text, w), rules, result.candidates);
    result.tokens.push_back({w.start, w.end, first, static_cast<std::uint32_t>(n)});
  }
  return result;
}

}  // namespace mirel::lang
