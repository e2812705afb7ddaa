// The catalogue of local feature databases: every database the program
// opens, with its version, stores, key paths and indexes.
//
// Table and column names in SQL come only from these entries, never from
// input. A store whose `keyPath` is empty takes explicit keys; a binary
// store keeps its values as content-addressed files (see blob_store.h) and
// records only their hash, size and media type.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mirel {

struct IndexSchema {
  std::string name;
  std::string keyPath;  // a top-level field of the record
  bool unique = false;
};

struct StoreSchema {
  std::string name;
  std::string keyPath;  // empty: explicit keys
  std::vector<IndexSchema> indexes;
  bool binary = false;

  const IndexSchema* findIndex(std::string_view index) const;
};

struct DatabaseSchema {
  std::string name;
  int version = 1;
  std::vector<StoreSchema> stores;
  // The error text when an upgrade is blocked by another holder; nothing
  // means the open waits for the holder instead of failing.
  std::optional<std::string> blockedMessage;

  const StoreSchema* findStore(std::string_view store) const;
};

// Every database, "mirel" first.
const std::vector<DatabaseSchema>& databaseCatalogue();

// nullptr for a name outside the catalogue.
const DatabaseSchema* findDatabaseSchema(std::string_view name);

// Databases that are never opened but are removed with all local data.
const std::vector<std::string>& retiredDatabaseNames();

// Names of the databases used by the storage layer's own accessors.
inline constexpr const char* kMainDatabase = "mirel";
inline constexpr const char* kSettingsDatabase = "mirel-settings";
inline constexpr const char* kStatsDatabase = "mirel-stats";

}  // namespace mirel
