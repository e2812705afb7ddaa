#include "core/lang/analyze.h"

#include "core/lang/lang_code.h"

namespace mirel::lang {

std::size_t TextAnalysis::appendCandidatesOf(const AnalyzedToken& token, StringPool& out) const {
  return appendLemmaCandidates(surfaceOf(token), rules, out);
}

std::vector<std::u16string> TextAnalysis::candidatesOf(const AnalyzedToken& token) const {
  StringPool pool;
  const std::size_t n = appendCandidatesOf(token, pool);
  std::vector<std::u16string> out;
  out.reserve(n);
  for (std::size_t i = 0; i < n; ++i) out.emplace_back(pool[i]);
  return out;
}

TextAnalysis analyzeText(std::u16string_view text, std::string_view lang,
                         const AnalyzeOptions& options) {
  TextAnalysis result;
  result.lang = normalizeLangCode(lang);
  if (result.lang.empty() || result.lang == AUTO_LANG) result.lang = "en";
  result.rules = lemmaRulesOf(result.lang);
  result.text = text;
  if (options.segment) {
    result.tokens = options.segment(result.text, result.lang);
  } else {
    // About one word in six code units of alphabetic text (fewer in Chinese and
    // Japanese): most paragraphs then need no regrowth of the token list.
    result.tokens.reserve(text.size() / 6 + 1);
    appendWords(result.text, result.lang, result.tokens);
  }
  return result;
}

}  // namespace mirel::lang
