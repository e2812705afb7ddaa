// The vocabulary of one data folder as the commands use it: the word and
// look-up stores, an in-memory map of states per language for painting, and
// the change notice.
//
// Every write through this object updates or drops the cached map of its
// language before it returns, so painting never sees a stale state of a
// change made here. `onChange` runs after each completed change of word
// states (the host raises "mirel:vocab-changed" to every page from it); it
// runs on the caller's thread and must not block for long. Look-ups do not
// raise it.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/storage/lazy_database.h"
#include "core/vocab/lookup_store.h"
#include "core/vocab/vocab_store.h"
#include "core/vocab/word_layer.h"

namespace mirel::vocab {

// The application event for changed word states (payload null).
inline constexpr const char* kVocabChangedEvent = "mirel:vocab-changed";

struct VocabServiceOptions {
  std::function<Database&()> openVocab;    // "mirel-vocab"
  std::function<Database&()> openLookups;  // "mirel-lookups", retrying a failed open
  std::function<bool()> passiveCapture;    // the setting; false when absent
  std::function<void()> onChange;          // may be empty
  std::function<std::int64_t()> now;       // epoch ms; default: the system clock
};

class VocabService {
 public:
  explicit VocabService(VocabServiceOptions options);

  VocabStore& words() { return words_; }
  LookupStore& lookups() { return lookups_; }

  // The state of a word key in a language, from the cached map.
  VocabState stateOf(const std::string& lang, const std::string& key);
  AnalyzedRuns analyze(const std::vector<RunInput>& runs);

  std::vector<StateChange> setState(std::string_view text, std::string_view lang, VocabState state);
  std::optional<StateChange> setKeyState(std::string_view lang, std::string_view wordKey,
                                         std::string_view displaySurface, VocabState state);
  void put(const std::vector<VocabRecord>& records);
  bool remove(std::string_view key);

  bool passiveCaptureOn() { return options_.passiveCapture(); }
  // Records the look-up only while passive capture is on; nothing otherwise.
  std::optional<LookupRecord> capture(const LookupInput& input);

  // Forget every cached map and tell the listeners (after changes made
  // outside this object, such as a sync apply into the same store).
  void changedElsewhere();

  std::int64_t now() const { return options_.now(); }

 private:
  void forget(const std::string& lang);
  void forgetAll();
  void notify();

  VocabServiceOptions options_;
  VocabStore words_;
  LookupStore lookups_;
  std::mutex cacheMutex_;
  std::map<std::string, std::unordered_map<std::string, VocabState>, std::less<>> cache_;
};

}  // namespace mirel::vocab
