// Key-value store files: named JSON objects of keys and values in the
// per-user data folder ("mirel-auth.json" keeps the account session).
//
// A store is opened by its file name and then addressed by an id that stays
// valid for the life of the process; opening the same name again yields the
// same id. Names are plain file names inside the data folder: no "/", no
// "\", not "." or "..", not empty. Files are written atomically (temporary
// file in the same folder, fsync, rename). Stores with auto-save write
// themselves back shortly after each change, on a background thread; every
// pending change is written when the KvStores object is destroyed.
//
// Failures raise mirel::Error: "invalid_argument" (bad name), "not_found"
// (unknown id), "io_error" (the file cannot be read or written, or is not
// a JSON object).
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace mirel::host {

struct StoreOptions {
  // Write back on its own this long after the last change; nullopt: only on save().
  std::optional<std::chrono::milliseconds> autoSave = std::chrono::milliseconds(100);
  // Values that reset() restores and that a new (missing) file starts with.
  nlohmann::json defaults = nlohmann::json::object();
};

// Reads the "options" argument of "plugin:store|load": absent or null gives
// the defaults; {autoSave: false | true | milliseconds, defaults: {...}}.
StoreOptions storeOptionsFromJson(const nlohmann::json& options);

// Throws Error("invalid_argument") unless `name` is a plain file name.
void checkStoreName(const std::string& name);

class KvStores {
 public:
  explicit KvStores(std::filesystem::path dataDir);
  ~KvStores();  // writes every pending change
  KvStores(const KvStores&) = delete;
  KvStores& operator=(const KvStores&) = delete;

  // Opens `name` (or starts empty when the file does not exist) and returns
  // its id; the same name again returns the same id and ignores `options`.
  std::uint64_t load(const std::string& name, const StoreOptions& options);
  std::optional<std::uint64_t> find(const std::string& name) const;

  // [value, exists]: value is null when the key is missing.
  std::pair<nlohmann::json, bool> get(std::uint64_t id, const std::string& key) const;
  void set(std::uint64_t id, const std::string& key, nlohmann::json value);
  bool has(std::uint64_t id, const std::string& key) const;
  bool erase(std::uint64_t id, const std::string& key);  // whether the key existed
  void clear(std::uint64_t id);                          // no keys at all
  void reset(std::uint64_t id);                          // back to the defaults
  std::vector<std::string> keys(std::uint64_t id) const;
  std::vector<nlohmann::json> values(std::uint64_t id) const;
  nlohmann::json entries(std::uint64_t id) const;  // [[key, value], …]
  std::size_t length(std::uint64_t id) const;
  void reload(std::uint64_t id);  // replaces the contents with the file's
  void save(std::uint64_t id);    // writes now

  std::filesystem::path pathOf(std::uint64_t id) const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

// Writes `text` to `path` atomically: temporary file in the same folder,
// fsync, rename, fsync of the folder. Throws Error("io_error").
void writeFileAtomically(const std::filesystem::path& path, const std::string& text);

}  // namespace mirel::host
