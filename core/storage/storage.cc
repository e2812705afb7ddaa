/*
 * Builds one lazily opened connection per catalogue database and hands the shared ones to the
 * library, settings and stats accessors. Features and accessors therefore use a single connection
 * per database.
 */
#include "core/storage/storage.h"

#include "core/error.h"

namespace mirel {
namespace {

std::map<std::string, std::shared_ptr<LazyDatabase>, std::less<>> lazyDatabases(
    const std::filesystem::path& dataDir) {
  std::map<std::string, std::shared_ptr<LazyDatabase>, std::less<>> out;
  for (const auto& schema : databaseCatalogue()) {
    // The reading-session and card stores try a failed open again; the
    // others keep failing until the program starts anew.
    const bool retries = schema.name == kStatsDatabase || schema.name == "mirel-srs";
    auto onFailure = retries ? LazyDatabase::OnFailure::kRetry : LazyDatabase::OnFailure::kRemember;
    out.emplace(schema.name, std::make_shared<LazyDatabase>(dataDir, schema, onFailure));
  }
  return out;
}

}  // namespace

// Members are set up in declaration order, and databases_ is declared before the accessors, so
// lazy() already finds the connections. The settings store starts with default traits, meaning
// desktop and not CJK, until setDeviceTraits is called.
Storage::Storage(std::filesystem::path dataDir, SystemSettingsRules settingsRules)
    : dataDir_(std::move(dataDir)),
      databases_(lazyDatabases(dataDir_)),
      library_(dataDir_, lazy(kMainDatabase)),
      settings_(lazy(kSettingsDatabase), DeviceTraits{}, std::move(settingsRules)),
      stats_(lazy(kStatsDatabase)) {}

std::shared_ptr<LazyDatabase> Storage::lazy(const char* name) const {
  return databases_.find(name)->second;
}

Database& Storage::database(std::string_view name) {
  auto found = databases_.find(name);
  if (found == databases_.end()) {
    throw Error(kNotFound, "no local database named " + std::string(name));
  }
  // get() opens the database on first use; later calls return the same Database.
  return found->second->get();
}

}  // namespace mirel
