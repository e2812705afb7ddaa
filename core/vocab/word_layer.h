// The core side of the reader's word layer: the runs (text nodes) of a
// loaded section analysed in one call, each token with its UTF-16 offsets in
// its run, its word key and the word's state.
//
// Only tokens that count as words (a letter in the surface, a non-empty key)
// are returned: they are what is painted and what the known share counts.
// Words are listed once in a table shared by all runs, so a word met a
// thousand times travels once; a run's tokens are flat triples
// (start, end, word index).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/vocab/vocab_state.h"

namespace mirel::vocab {

struct RunInput {
  std::u16string text;
  std::string lang;  // as given; vocabLangOf is applied
};

struct WordEntry {
  std::string lang;  // vocabLangOf of the run's language
  std::string key;   // vocabKey, UTF-8
  VocabState state = VocabState::kNew;
};

struct AnalyzedRuns {
  std::vector<WordEntry> words;
  // Per run: start, end, index into `words`, repeated.
  std::vector<std::vector<std::int32_t>> tokens;
};

// The state of a word key in a language (the key is UTF-8).
using StateLookup = std::function<VocabState(const std::string& lang, const std::string& key)>;

AnalyzedRuns analyzeRuns(const std::vector<RunInput>& runs, const StateLookup& stateOf);

// The analysis as the page takes it: a chapter has tens of thousands of
// tokens, and numbers in JSON cost more to write and read than the analysis
// itself. Layout, little-endian:
//   u32 version (2), u32 value width W (2 when every value fits 16 bits,
//   else 4), u32 run count R, R u32 token-value counts (3 per token),
//   the token values of every run in run order, W bytes each, zero bytes up
//   to a multiple of 4, then UTF-8 JSON {"lang": lang, "words": [{"lang",
//   "key", "state"}…]} up to the end (keys may hold U+0000, which JSON
//   escapes).
inline constexpr std::uint32_t kAnalyzedRunsBytesVersion = 2;
std::vector<std::uint8_t> encodeAnalyzedRuns(const AnalyzedRuns& analysed, const std::string& lang);

}  // namespace mirel::vocab
