/*
 * Combines the word store and the look-up store with a per-language map of word key to state,
 * filled from the word store on the first stateOf call for that language and guarded by one mutex.
 * setState and setKeyState drop only the map of the language they wrote. put, remove and
 * changedElsewhere drop every map. Each of these calls notify only when something changed, after
 * the store write has returned. capture consults the passive-capture setting on every call and
 * never notifies.
 */
#include "core/vocab/vocab_service.h"

#include <chrono>

namespace mirel::vocab {

namespace {

// Fills only the two callbacks that have a fallback: now becomes epoch milliseconds from the
// system clock, and passiveCapture becomes a constant false. The open callbacks and onChange are
// kept as given, and notify checks onChange for emptiness itself.
VocabServiceOptions withDefaults(VocabServiceOptions options) {
  if (!options.now) {
    options.now = [] {
      return std::chrono::duration_cast<std::chrono::milliseconds>(
                 std::chrono::system_clock::now().time_since_epoch())
          .count();
    };
  }
  if (!options.passiveCapture) options.passiveCapture = [] { return false; };
  return options;
}

}  // namespace

// options_ is initialised first because it is declared first, and words_ and lookups_ read their
// open callbacks from it.
VocabService::VocabService(VocabServiceOptions options)
    : options_(withDefaults(std::move(options))),
      words_(options_.openVocab),
      lookups_(options_.openLookups) {}

// The lock is held across the first load of a language, so a concurrent caller for the same
// language waits instead of loading it twice. Because "new" is never stored, a key missing from
// the map means kNew.
VocabState VocabService::stateOf(const std::string& lang, const std::string& key) {
  std::lock_guard lock(cacheMutex_);
  auto found = cache_.find(lang);
  if (found == cache_.end()) {
    std::unordered_map<std::string, VocabState> states;
    for (const auto& r : words_.loadByLang(lang)) states.emplace(r.lemmaKey, r.state);
    found = cache_.emplace(lang, std::move(states)).first;
  }
  auto state = found->second.find(key);
  return state == found->second.end() ? VocabState::kNew : state->second;
}

AnalyzedRuns VocabService::analyze(const std::vector<RunInput>& runs) {
  return analyzeRuns(
      runs, [this](const std::string& lang, const std::string& key) { return stateOf(lang, key); });
}

std::vector<StateChange> VocabService::setState(std::string_view text, std::string_view lang,
                                                VocabState state) {
  auto changes = words_.writeStates(text, lang, state, now());
  if (!changes.empty()) {
    // writeStates stores under vocabLangOf(lang), so that normalised code is the cache key to
    // drop. For example, "" or "auto" clears the "en" map.
    forget(vocabLangOf(lang));
    notify();
  }
  return changes;
}

std::optional<StateChange> VocabService::setKeyState(std::string_view lang,
                                                     std::string_view wordKey,
                                                     std::string_view displaySurface,
                                                     VocabState state) {
  auto change = words_.writeKeyState(lang, wordKey, displaySurface, state, now());
  if (change) {
    // writeKeyState does not normalise lang, so the exact string is the language that was written
    // and the one forgotten.
    forget(std::string(lang));
    notify();
  }
  return change;
}

void VocabService::put(const std::vector<VocabRecord>& records) {
  if (records.empty()) return;
  words_.putMany(records);
  // The records may span several languages, so every map is dropped instead of one per language.
  forgetAll();
  notify();
}

bool VocabService::remove(std::string_view key) {
  const bool removed = words_.remove(key);
  if (removed) {
    forgetAll();
    notify();
  }
  return removed;
}

std::optional<LookupRecord> VocabService::capture(const LookupInput& input) {
  // A disabled setting returns nothing without opening the look-up database.
  if (!options_.passiveCapture()) return std::nullopt;
  return lookups_.recordLookup(input, now());
}

void VocabService::changedElsewhere() {
  forgetAll();
  notify();
}

void VocabService::forget(const std::string& lang) {
  std::lock_guard lock(cacheMutex_);
  cache_.erase(lang);
}

void VocabService::forgetAll() {
  std::lock_guard lock(cacheMutex_);
  cache_.clear();
}

void VocabService::notify() {
  // An empty onChange is allowed, and then changes are stored silently.
  if (!options_.onChange) return;
  try {
    options_.onChange();
  } catch (...) {
    // A page that cannot be told must not undo a change that was stored.
  }
}

}  // namespace mirel::vocab
