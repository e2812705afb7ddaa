// The local storage of one data folder: the feature databases, the stored
// files and the accessors over them. Core owns one; nothing here is global.
//
// Nothing touches the disk until first use: each database opens on its
// first operation and stays open for the lifetime of this object.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "core/storage/lazy_database.h"
#include "core/storage/library_store.h"
#include "core/storage/settings_store.h"
#include "core/storage/stats_store.h"

namespace mirel {

class Storage {
 public:
  // `settingsRules` is where the settings module's full resolver and
  // validator plug in; the minimal rules stand in until then.
  explicit Storage(std::filesystem::path dataDir,
                   SystemSettingsRules settingsRules = minimalSystemSettingsRules());
  Storage(const Storage&) = delete;
  Storage& operator=(const Storage&) = delete;

  const std::filesystem::path& dataDir() const { return dataDir_; }

  LibraryStore& library() { return library_; }
  SystemSettingsStore& settings() { return settings_; }
  StatsStore& stats() { return stats_; }

  // Any database of the catalogue, for the features that own them; the
  // accessors above use these same connections, so each database has one
  // connection in this object. Error("not_found") for a name outside the
  // catalogue.
  Database& database(std::string_view name);

 private:
  std::shared_ptr<LazyDatabase> lazy(const char* name) const;

  std::filesystem::path dataDir_;
  std::map<std::string, std::shared_ptr<LazyDatabase>, std::less<>> databases_;
  LibraryStore library_;
  SystemSettingsStore settings_;
  StatsStore stats_;
};

// The accessors by the names the features use.
inline SystemSettingsStore& getSystemSettingsStore(Storage& storage) { return storage.settings(); }
inline StatsStore& getStatsStore(Storage& storage) { return storage.stats(); }

}  // namespace mirel
