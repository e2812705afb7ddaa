// The vocabulary store: database "mirel-vocab", store "words" (key path
// `key`, index "byLang" on `targetLang`), one record per word that left the
// new state.
//
// Every operation is one transaction and raises the database's mirel::Error
// when it fails (an upgrade blocked by another holder fails with
// "Mirel vocab store upgrade blocked by another tab"). The database opens on
// the first operation; `open` is called each time and must return the same
// connection (a LazyDatabase, or Storage::database).
//
// Writing a state (`writeStates`) follows one rule for every caller (the
// reader's taps and selections, the look-up history): the text is analysed
// in the language, each distinct countable word key is handled once in text
// order; "new" deletes its record, any other state writes it keeping the
// first createdAt.
#pragma once

#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/storage/database.h"
#include "core/vocab/vocab_state.h"

namespace mirel::vocab {

inline constexpr const char* kVocabDatabase = "mirel-vocab";
inline constexpr const char* kWordsStore = "words";

struct VocabRecord {
  std::string key;         // vocabRecordKey(targetLang, lemmaKey)
  std::string targetLang;  // normalised language code
  std::string lemmaKey;    // the word key
  std::string displaySurface;
  VocabState state = VocabState::kLearning;  // never kNew
  std::int64_t createdAt = 0;
  std::int64_t updatedAt = 0;

  bool operator==(const VocabRecord&) const = default;
};

nlohmann::json toJson(const VocabRecord& record);
// Nothing for a value that is not a usable record: key, targetLang and
// lemmaKey must be texts, state a stored state. A missing key is built from
// the language and the word key.
std::optional<VocabRecord> vocabRecordFromJson(const nlohmann::json& value);

// The language the state rules work in: normalised, "en" for "" and "auto".
std::string vocabLangOf(std::string_view bookLang);

// One word's change made by writeStates.
struct StateChange {
  std::string key;  // the word key (not the record key)
  std::string displaySurface;
  VocabState state = VocabState::kNew;
};

class VocabStore {
 public:
  explicit VocabStore(std::function<Database&()> open) : open_(std::move(open)) {}

  // In key order; empty when none.
  std::vector<VocabRecord> loadByLang(std::string_view targetLang);
  std::vector<VocabRecord> loadAll();
  std::optional<VocabRecord> get(std::string_view key);
  void put(const VocabRecord& record);
  void putMany(const std::vector<VocabRecord>& records);
  // No error when absent; true when something was removed.
  bool remove(std::string_view key);

  // The state-writing rule over `text` in `lang` (vocabLangOf is applied).
  // Returns what was written or deleted, in text order; one transaction.
  std::vector<StateChange> writeStates(std::string_view text, std::string_view lang,
                                       VocabState state, std::int64_t now);
  // One word key (already a key) set directly, as the look-up history does.
  // Nothing happens for an empty key.
  std::optional<StateChange> writeKeyState(std::string_view lang, std::string_view wordKey,
                                           std::string_view displaySurface, VocabState state,
                                           std::int64_t now);
  // The state of the first countable token of `text` with a key; "new" when
  // there is none or it has no record.
  VocabState readState(std::string_view text, std::string_view lang);

 private:
  std::function<Database&()> open_;
};

}  // namespace mirel::vocab
