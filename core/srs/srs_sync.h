// The two sync kinds of the card database: "vocabItem" carries notes and
// "reviewLog" carries the review history, so that every device rebuilds the
// same card from the union of all devices' answers.
//
// Each adapter has the shape every sync adapter has: `collect()` copies local
// records into replica rows through the engine, `apply(rows)` writes pulled
// rows back. Rows are the engine's wire records:
//   {kind, replicaId, fields: {name: {v, t, s}}, deletedAt, reincarnation, …}
// Malformed rows and failing local writes are skipped silently.
#pragma once

#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/srs/review.h"
#include "core/srs/srs_store.h"

namespace mirel::srs {

inline constexpr const char* kVocabItemKind = "vocabItem";
inline constexpr const char* kReviewLogKind = "reviewLog";

// What an adapter needs of the sync engine and its replica store.
struct SyncPort {
  // The replica's row of that kind and id, or nothing.
  std::function<std::optional<nlohmann::json>(const std::string& kind,
                                              const std::string& replicaId)>
      getRow;
  // Every row of the replica (all devices'), for replaying review history.
  std::function<std::vector<nlohmann::json>()> allRows;
  // The engine's update: writes the given field values of one row.
  std::function<void(const std::string& kind, const std::string& replicaId,
                     const nlohmann::json& fields)>
      update;
  std::string deviceId;  // this device's sync id
  std::function<std::int64_t()> now;
};

// Lower-case hex SHA-256 of kind, U+0000, key.
std::string syncReplicaId(std::string_view kind, std::string_view key);

// The note's duplicate key, "::", the card type: the same card on every device.
std::string cardRef(std::string_view dedupKey, std::string_view type);

class VocabItemSyncAdapter {
 public:
  VocabItemSyncAdapter(SyncPort port, SrsStore& store) : port_(std::move(port)), store_(&store) {}

  // Updates the rows of notes whose fields changed; notes are never tombstoned.
  void collect();
  // Live rows become notes merged through SrsStore::syncNote.
  void apply(const std::vector<nlohmann::json>& rows);

 private:
  SyncPort port_;
  SrsStore* store_;
};

class ReviewLogSyncAdapter {
 public:
  // `options` gives the scheduling options current at apply time.
  ReviewLogSyncAdapter(SyncPort port, SrsStore& store, std::function<ReviewOptions()> options)
      : port_(std::move(port)), store_(&store), options_(std::move(options)) {}

  // Inserts a row for every local log not yet in the replica (insert-only).
  void collect();
  // Rebuilds every card named by a pulled row from all devices' logs.
  void apply(const std::vector<nlohmann::json>& rows);

 private:
  SyncPort port_;
  SrsStore* store_;
  std::function<ReviewOptions()> options_;
};

}  // namespace mirel::srs
