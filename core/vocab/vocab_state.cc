/*
 * Maps states to their names and back through their index in VOCAB_STATES. It also holds the tap
 * cycle and the ignore toggle, builds record keys, and turns lists of states into KnownStats or
 * per-state counts through one shared Tally.
 */
#include "core/vocab/vocab_state.h"

#include <algorithm>
#include <cmath>

#include "core/lang/vocab_key.h"

namespace mirel::vocab {

std::string_view stateName(VocabState state) {
  // Relies on the enumerators 0..3 lining up with the order of VOCAB_STATES.
  return VOCAB_STATES[static_cast<std::size_t>(state)];
}

std::optional<VocabState> parseVocabState(std::string_view value) {
  // An exact, case-sensitive byte comparison, so "Known" or "known " does not match.
  for (std::size_t i = 0; i < VOCAB_STATES.size(); ++i) {
    if (VOCAB_STATES[i] == value) return static_cast<VocabState>(i);
  }
  return std::nullopt;
}

VocabState nextTapState(VocabState state) {
  switch (state) {
    case VocabState::kNew:
      return VocabState::kLearning;
    case VocabState::kLearning:
      return VocabState::kKnown;
    case VocabState::kKnown:
    case VocabState::kIgnored:
      return VocabState::kNew;
  }
  // Reached only for a value outside the four enumerators, which falls back to new.
  return VocabState::kNew;
}

VocabState toggleIgnored(VocabState state) {
  return state == VocabState::kIgnored ? VocabState::kNew : VocabState::kIgnored;
}

std::string vocabRecordKey(std::string_view targetLang, std::string_view lemmaKey) {
  std::string key;
  key.reserve(targetLang.size() + 1 + lemmaKey.size());
  key.append(targetLang);
  // std::string keeps the embedded U+0000, so the key is lang + 1 + lemma bytes long. For example,
  // ("en", "cat") gives 6 bytes.
  key.push_back('\0');
  key.append(lemmaKey);
  return key;
}

namespace {

// Ignored states never enter total. unknown is derived as total - known - learning, which is the
// count of new tokens.
struct Tally {
  int total = 0, known = 0, learning = 0;

  void add(VocabState state) {
    if (state == VocabState::kIgnored) return;
    ++total;
    if (state == VocabState::kKnown) ++known;
    if (state == VocabState::kLearning) ++learning;
  }

  KnownStats result() const {
    KnownStats out{total, known, learning, total - known - learning, 0};
    if (total == 0 || known == 0) return out;
    if (known == total) {
      out.percent = 100;
      return out;
    }
    // For example, 1 known of 8 is 12.5, which lround makes 13. 199 of 200 is 99.5, which rounds
    // to 100 and is clamped to 99.
    const int rounded = static_cast<int>(std::lround(100.0 * known / total));
    out.percent = std::clamp(rounded, 1, 99);
    return out;
  }
};

}  // namespace

KnownStats knownStats(const std::vector<SurfaceState>& entries) {
  Tally tally;
  for (const auto& e : entries) {
    // Only this entry point filters surfaces. knownStatsOfStates trusts its caller to pass
    // countable tokens only.
    if (lang::isCountableSurface(e.surface)) tally.add(e.state);
  }
  return tally.result();
}

KnownStats knownStatsOfStates(const std::vector<VocabState>& states) {
  Tally tally;
  for (VocabState s : states) tally.add(s);
  return tally.result();
}

StateCounts vocabStateCounts(const std::vector<VocabState>& states) {
  StateCounts counts{};
  // The enum value is the index, so a state never seen keeps its zero.
  for (VocabState s : states) ++counts[static_cast<std::size_t>(s)];
  return counts;
}

}  // namespace mirel::vocab
