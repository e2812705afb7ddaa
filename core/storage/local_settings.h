// The local key-value settings storage: small values that live outside the
// settings record ("mirel.theme", "mirel:webdav", "mirel:view-settings:…"),
// keyed by text, each value a text (usually JSON, as the page stored it).
//
// One store per data folder, in its own database "mirel-local-settings"
// (store "kv"), so every process on the folder (the window, the loopback
// mode, mirel-cli) sees the same values and a write survives a crash as
// soon as it returns. Safe to use from any thread.
//
// The page gets a snapshot of `getAll()` before its scripts run and writes
// through the "prefs.*" commands (core/prefs); C++ features read the same
// object.
//
// A feature may keep a key from the page (keepFromPage): the snapshot and
// the commands leave it out or refuse it, while get/set/remove below still
// reach it. The page's reads can come from any script on it, so a value only
// the core may see (the app lock's PIN record) must not be readable through
// them at all.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "core/storage/catalogue.h"
#include "core/storage/lazy_database.h"

namespace mirel {

class LocalSettings {
 public:
  explicit LocalSettings(const std::filesystem::path& dataDir);
  LocalSettings(const LocalSettings&) = delete;
  LocalSettings& operator=(const LocalSettings&) = delete;

  std::optional<std::string> get(std::string_view key);
  void set(std::string_view key, std::string_view value);
  void remove(std::string_view key);  // a missing key is not an error
  std::map<std::string, std::string> getAll();

  // Hides `key` from the page; call before the page's first read.
  void keepFromPage(std::string key);
  bool keptFromPage(std::string_view key) const;

 private:
  LazyDatabase db_;
  mutable std::mutex keptMutex_;
  std::set<std::string, std::less<>> kept_;
};

// The database behind it; erasing all local data removes it with the others.
const DatabaseSchema& localSettingsDatabaseSchema();

// getAll() as a JSON object of texts, without the keys kept from the page:
// what the page may see.
nlohmann::json localSettingsSnapshot(LocalSettings& settings);

}  // namespace mirel
