// Word states and the rules that count them.
//
// Every word of a language has one of four states. "new" is the default and
// is never stored: a word without a record is new. Records live under
// vocabRecordKey(lang, wordKey), the language and the word key (lang/vocab_key.h)
// joined by one U+0000, so keys must always travel with their full length.
//
//   state      stored  painted  counted in knownStats
//   new        no      yes      yes, as unknown
//   learning   yes     yes      yes
//   known      yes     no       yes, as known
//   ignored    yes     no       no (left out of the total)
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mirel::vocab {

enum class VocabState { kNew, kLearning, kKnown, kIgnored };

// In this order.
inline constexpr std::array<std::string_view, 4> VOCAB_STATES = {"new", "learning", "known",
                                                                 "ignored"};
inline constexpr VocabState DEFAULT_VOCAB_STATE = VocabState::kNew;

std::string_view stateName(VocabState state);
// Nothing unless `value` is exactly one of VOCAB_STATES.
std::optional<VocabState> parseVocabState(std::string_view value);
inline bool isVocabState(std::string_view value) { return parseVocabState(value).has_value(); }

// The one-button cycle: new -> learning -> known -> new; ignored -> new.
VocabState nextTapState(VocabState state);
// ignored -> new; any other state -> ignored.
VocabState toggleIgnored(VocabState state);

// The language, one U+0000, the word key (UTF-8).
std::string vocabRecordKey(std::string_view targetLang, std::string_view lemmaKey);

struct KnownStats {
  int total = 0;
  int known = 0;
  int learning = 0;
  int unknown = 0;
  int percent = 0;

  bool operator==(const KnownStats&) const = default;
};

struct SurfaceState {
  std::u16string_view surface;
  VocabState state = VocabState::kNew;
};

// Tokens, not distinct words: a word met five times counts five times.
// Surfaces without a letter and ignored words are left out. The percent is
// 0 without known words, 100 only when every counted word is known, and
// otherwise round(known / total * 100) kept within 1..99 so that one unknown
// word never shows 100 and one known word never shows 0.
KnownStats knownStats(const std::vector<SurfaceState>& entries);
// The same over already counted tokens (countable surfaces only).
KnownStats knownStatsOfStates(const std::vector<VocabState>& states);

// Count per state, indexed as VOCAB_STATES.
using StateCounts = std::array<std::int64_t, 4>;
StateCounts vocabStateCounts(const std::vector<VocabState>& states);

}  // namespace mirel::vocab
