// A store of a feature database: records (JSON values) under text keys,
// with secondary indexes on top-level fields of the records.
//
// Each store is a table (key BLOB PRIMARY KEY, value TEXT, one column per
// index). Keys are compared byte-wise on their UTF-8 form, so they may hold
// U+0000 and colons, and a range "p" .. "p" + U+FFFF holds exactly the keys
// that begin with "p" (see KeyRange::prefix). A record whose indexed field
// is missing or not a text or number is left out of that index, as is one
// whose key path field is not a text (such a record is refused).
//
// A Store is a view through one open transaction:
//   db.read([&](Transaction& txn) { return txn.store("books").get(hash); });
#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/storage/catalogue.h"

namespace mirel {

class Transaction;

// Bounds of a key range; an absent bound is open-ended.
struct KeyRange {
  std::optional<std::string> lower;
  std::optional<std::string> upper;
  bool lowerOpen = false;
  bool upperOpen = false;

  static KeyRange all() { return {}; }
  static KeyRange only(std::string key);
  static KeyRange bound(std::string lower, std::string upper, bool lowerOpen = false,
                        bool upperOpen = false);
  // From `prefix` up to `prefix` + U+FFFF, both included.
  static KeyRange prefix(const std::string& prefix);
};

// U+FFFF in UTF-8: the upper bound of prefix ranges.
inline constexpr std::string_view kMaxCharUtf8 = "\xEF\xBF\xBF";

class Store {
 public:
  Store(Transaction& txn, const StoreSchema& schema) : txn_(&txn), schema_(&schema) {}

  const StoreSchema& schema() const { return *schema_; }

  // Throws Error("record_damaged") when the stored text is not JSON or nests
  // deeper than kMaxJsonDepth (core/json_text.h).
  std::optional<nlohmann::json> get(std::string_view key);

  // Key-path stores: the key is the record's key path field, which must be
  // a text (else Error("invalid_argument")). Returns the key.
  std::string put(const nlohmann::json& record);
  // Explicit-key stores.
  void put(std::string_view key, const nlohmann::json& record);

  bool remove(std::string_view key);
  std::size_t removeRange(const KeyRange& range);
  void clear();

  // In key order.
  std::vector<nlohmann::json> getAll(const KeyRange& range = KeyRange::all());
  std::vector<std::string> getAllKeys(const KeyRange& range = KeyRange::all());
  std::size_t count();

  // Records whose indexed field equals `value` (a text or number), in key
  // order. Throws std::logic_error for an index the store does not have.
  std::vector<nlohmann::json> getAllByIndex(std::string_view index, const nlohmann::json& value);
  std::vector<std::string> getAllKeysByIndex(std::string_view index, const nlohmann::json& value);

  // Binary stores: whether any record still refers to a content hash.
  bool refersToBlob(std::string_view hash);

 private:
  void write(std::string_view key, const nlohmann::json& record);
  const IndexSchema& requireIndex(std::string_view index) const;

  Transaction* txn_;
  const StoreSchema* schema_;
};

// The SQL objects a store is made of (used by Database when it creates or
// checks a schema). Names come from the catalogue only.
std::string storeTableName(const StoreSchema& store);
std::string indexColumnName(const IndexSchema& index);
std::string indexObjectName(const StoreSchema& store, const IndexSchema& index);
std::string blobIndexObjectName(const StoreSchema& store);

// The field of a binary store's record that names its content hash.
inline constexpr const char* kBlobHashField = "sha256";

}  // namespace mirel
