// The service's own storage: JSON documents filed under (collection, key).
// Shaped so that a SQLite file (the default, also what the desktop host uses
// in-process) and a PostgreSQL server can stand behind the same interface.
// Every operation is one transaction; implementations are safe to call from
// many threads. Failures raise mirel::Error ("storage" for database errors,
// "invalid_argument" for bad arguments).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mirel::service {

inline constexpr const char* kStorageError = "storage";

struct StoredDocument {
  std::string key;
  nlohmann::json document;
  std::int64_t updatedAt = 0;  // ms since the epoch
};

class Storage {
 public:
  virtual ~Storage() = default;

  // Brings the schema to the current version; running it again does nothing.
  virtual void migrate() = 0;

  // Inserts or replaces the document.
  virtual void put(std::string_view collection, std::string_view key,
                   const nlohmann::json& document) = 0;
  virtual std::optional<nlohmann::json> get(std::string_view collection, std::string_view key) = 0;
  // True when a document was removed.
  virtual bool remove(std::string_view collection, std::string_view key) = 0;
  // Documents whose key starts with `prefix` (byte-wise), in key order, at
  // most `limit` of them.
  virtual std::vector<StoredDocument> list(std::string_view collection, std::string_view prefix,
                                           std::size_t limit) = 0;
};

// Opens (creating it when missing) and migrates the storage that
// `databaseUrl` names: a file path or "sqlite:PATH" ("sqlite:///abs/path"
// also works) gives a SQLite file in WAL mode; "postgres://…" and
// "postgresql://…" raise not_available in this build; other URLs raise
// invalid_argument. The URL never appears in messages (it may hold a password).
std::unique_ptr<Storage> openStorage(const std::string& databaseUrl);

}  // namespace mirel::service
