/*
 * Splits each text run into tokens with the language analyser and keeps only those that count as
 * words. Each distinct (language, key) pair goes once into a shared word table, and stateOf is
 * asked once per new pair. Each run becomes a flat list of (start, end, word index) triples
 * pointing into that table. encodeAnalyzedRuns then packs the triples into little-endian binary
 * and appends the table as JSON. Indices refer to positions in words, so the two parts must be
 * encoded together.
 */
#include "core/vocab/word_layer.h"

#include <algorithm>
#include <nlohmann/json.hpp>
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
  // One buffer is reused for every key. The view vocabKeyInto returns may point into it, so the
  // key is copied into a string before the next token overwrites it.
  std::u16string scratch;
  for (const RunInput& run : runs) {
    const std::string lang = vocabLangOf(run.lang);
    const lang::TextAnalysis analysis = lang::analyzeText(run.text, lang);
    const lang::KeyCase keyCase = lang::keyCaseOf(analysis.lang);
    auto& words = index[lang];
    std::vector<std::int32_t>& tokens = out.tokens.emplace_back();
    // Three values per token is an upper bound, since skipped tokens add nothing.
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
        // A new word's index is the table size before the push, so the third distinct word gets 2.
        // Indices stay unique across languages because the table is shared.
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

namespace {

// Writes the low byte first, so 2 becomes 02 00 00 00.
void appendU32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8)
    out.push_back(static_cast<std::uint8_t>(value >> shift));
}

}  // namespace

std::vector<std::uint8_t> encodeAnalyzedRuns(const AnalyzedRuns& analysed,
                                             const std::string& lang) {
  nlohmann::json words = nlohmann::json::array();
  for (const auto& w : analysed.words) {
    words.push_back({{"lang", w.lang}, {"key", w.key}, {"state", stateName(w.state)}});
  }
  // ensure_ascii is false, so non-ASCII keys stay UTF-8. The replace handler substitutes invalid
  // UTF-8 instead of throwing.
  const std::string table = nlohmann::json{{"lang", lang}, {"words", std::move(words)}}.dump(
      -1, ' ', false, nlohmann::json::error_handler_t::replace);
  std::size_t values = 0;
  std::int64_t largest = 0;
  for (const auto& run : analysed.tokens) {
    values += run.size();
    for (std::int32_t v : run) largest = std::max<std::int64_t>(largest, v);
  }
  // Offsets inside one paragraph and word numbers of one section almost always
  // fit 16 bits: half the bytes to move through the browser's network process.
  const std::uint32_t width = largest <= 0xFFFF ? 2 : 4;
  std::vector<std::uint8_t> out;
  // The header and run counts are multiples of 4 bytes. Padding can only come from an odd count of
  // 2-byte values, so it is at most 2 bytes.
  out.reserve(12 + 4 * analysed.tokens.size() + width * values + 2 + table.size());
  appendU32(out, kAnalyzedRunsBytesVersion);
  appendU32(out, width);
  appendU32(out, static_cast<std::uint32_t>(analysed.tokens.size()));
  for (const auto& run : analysed.tokens) appendU32(out, static_cast<std::uint32_t>(run.size()));
  for (const auto& run : analysed.tokens) {
    for (std::int32_t v : run) {
      const auto value = static_cast<std::uint32_t>(v);
      out.push_back(static_cast<std::uint8_t>(value));
      out.push_back(static_cast<std::uint8_t>(value >> 8));
      if (width == 4) {
        out.push_back(static_cast<std::uint8_t>(value >> 16));
        out.push_back(static_cast<std::uint8_t>(value >> 24));
      }
    }
  }
  while (out.size() % 4 != 0) out.push_back(0);
  out.insert(out.end(), table.begin(), table.end());
  return out;
}

}  // namespace mirel::vocab
