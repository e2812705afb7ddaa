#include "core/vocab/word_layer.h"

#include <unordered_map>

#include "core/lang/analyze.h"
#include "core/lang/text.h"
#include "core/lang/vocab_key.h"
#include "core/vocab/vocab_store.h"

namespace mirel::vocab {

AnalyzedRuns analyzeRuns(const std::vector<RunInput>& runs, const StateLookup& stateOf) {
  AnalyzedRuns out;
  out.tokens.reserve(runs.size());
  // Word index by language, then by key: runs of one section share a language,
  // so the outer map stays tiny.
  std::unordered_map<std::string, std::unordered_map<std::u16string, std::int32_t>> index;
  std::u16string scratch;
  for (const RunInput& run : runs) {
    const std::string lang = vocabLangOf(run.lang);
    const lang::TextAnalysis analysis = lang::analyzeText(run.text, lang);
    const lang::KeyCase keyCase = lang::keyCaseOf(analysis.lang);
    auto& words = index[lang];
    std::vector<std::int32_t>& tokens = out.tokens.emplace_back();
    tokens.reserve(analysis.tokens.size() * 3);
    for (const auto& token : analysis.tokens) {
      const std::u16string_view surface = analysis.surfaceOf(token);
      if (!lang::isCountableSurface(surface)) continue;
      const std::u16string_view key = lang::vocabKeyInto(surface, keyCase, scratch);
      if (key.empty()) continue;
      auto found = words.find(std::u16string(key));
      std::int32_t word;
      if (found != words.end()) {
        word = found->second;
      } else {
        word = static_cast<std::int32_t>(out.words.size());
        std::string keyUtf8 = lang::toUtf8(key);
        const VocabState state = stateOf(lang, keyUtf8);
        out.words.push_back({lang, std::move(keyUtf8), state});
        words.emplace(std::u16string(key), word);
      }
      tokens.push_back(token.start);
      tokens.push_back(token.end);
      tokens.push_back(word);
    }
  }
  return out;
}

}  // namespace mirel::vocab
