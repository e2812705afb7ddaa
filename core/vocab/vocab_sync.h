// The sync adapter of kind "vocab": vocabulary records to sync rows
// (collect) and pulled rows back to records (apply).
//
// A row is the sync wire form (JSON): {kind, replicaId, fields: {name: {v, t,
// s}}, deletedAt (HLC text or null), reincarnation, updatedAt, schemaVersion}.
// The adapter reaches the sync engine and its replica only through the two
// small interfaces below, so it works with any engine that keeps rows in
// that form.
//
// Fields of a word's row: lang (targetLang), lemma (lemmaKey), surface
// (displaySurface), state, createdAt; updatedAt stays local. The replica id
// is the same on every device: sha256Hex("vocab" U+0000 lang U+0000 lemma).
//
// Safeguards of collect():
//   - an empty local vocabulary tombstones nothing, so a fresh or cleared
//     device never wipes the account (resetting the very last marked word on
//     a device therefore does not reach the others);
//   - when the id function returns nothing, collecting stops at once and
//     nothing is tombstoned;
//   - only rows of words that existed here are tombstoned: live rows whose
//     fields make a usable record (apply would have written them) and whose
//     local write did not fail in this process.
//
// apply() writes the store directly: the owner of the VocabService over the
// same store calls its changedElsewhere() afterwards, so that painting drops
// its cached states and pages hear "mirel:vocab-changed".
#pragma once

#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/vocab/vocab_store.h"

namespace mirel::vocab {

inline constexpr const char* kVocabSyncKind = "vocab";

using SyncFields = std::vector<std::pair<std::string, nlohmann::json>>;

// The engine's writes: `update` sets the given fields in order (creating or
// reviving the row), `remove` tombstones it; both queue it for upload.
class SyncRowWriter {
 public:
  virtual ~SyncRowWriter() = default;
  virtual void update(std::string_view kind, std::string_view replicaId,
                      const SyncFields& fields) = 0;
  virtual void remove(std::string_view kind, std::string_view replicaId) = 0;
};

// The local replica's rows as last merged.
class SyncRowReader {
 public:
  virtual ~SyncRowReader() = default;
  virtual std::optional<nlohmann::json> getRow(std::string_view kind,
                                               std::string_view replicaId) = 0;
  virtual std::vector<nlohmann::json> rowsOfKind(std::string_view kind) = 0;
};

// False when deletedAt is null or any field was written after it (a later
// write revives the row); HLC texts compare as plain strings.
bool isDeletedRow(const nlohmann::json& row);

// JSON text with integral numbers written as integers, so that 5 and 5.0
// (a number that went through a double on another device) compare equal.
std::string canonicalJsonText(const nlohmann::json& value);

// lower-case hex SHA-256 of "vocab" U+0000 lang U+0000 lemma.
std::string vocabReplicaId(std::string_view targetLang, std::string_view lemmaKey);

using ReplicaIdFn = std::function<std::optional<std::string>(const VocabRecord&)>;
using ClockFn = std::function<std::int64_t()>;

struct CollectReport {
  int updated = 0;
  int tombstoned = 0;
  bool stoppedEarly = false;
};

struct ApplyReport {
  int written = 0;
  int removed = 0;
  int skipped = 0;
  int failed = 0;
};

class VocabSyncService {
 public:
  VocabSyncService(SyncRowWriter& engine, SyncRowReader& replica, VocabStore& store,
                   ReplicaIdFn replicaId, ClockFn now);

  // Errors of the store or the engine propagate (they fail the sync run).
  CollectReport collect();
  // Rows of other kinds are ignored, unusable rows skipped, failing local
  // writes swallowed.
  ApplyReport apply(const std::vector<nlohmann::json>& rows);

 private:
  SyncRowWriter& engine_;
  SyncRowReader& replica_;
  VocabStore& store_;
  ReplicaIdFn replicaId_;
  ClockFn now_;
  // Words whose pulled row could not be written here: they never existed on
  // this device, so collect must not tombstone them.
  std::set<std::string> unapplied_;
};

}  // namespace mirel::vocab
