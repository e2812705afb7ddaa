/*
 * Implements LocalSettings as one lazily opened database with a single store whose values are JSON
 * strings, and builds the snapshot the page receives. Each get, set, remove and getAll is a single
 * read or write on that store. A stored value that is not a JSON string is treated as absent. Keys
 * kept from the page live only in a mutex-guarded set in memory, and localSettingsSnapshot
 * consults that set.
 */
#include "core/storage/local_settings.h"

#include "core/error.h"
#include "core/storage/store.h"

namespace mirel {
namespace {

constexpr const char* kStore = "kv";

}  // namespace

// A function-local static, built once on first use and then shared by every caller.
const DatabaseSchema& localSettingsDatabaseSchema() {
  // Not in the feature catalogue: the page never opens it by name, only
  // through the commands; the "mirel" prefix keeps it inside erase-all.
  static const DatabaseSchema schema{
      "mirel-local-settings", 1, {{kStore, "", {}, false}}, std::nullopt};
  return schema;
}

LocalSettings::LocalSettings(const std::filesystem::path& dataDir)
    : db_(dataDir, localSettingsDatabaseSchema(), LazyDatabase::OnFailure::kRetry) {}

std::optional<std::string> LocalSettings::get(std::string_view key) {
  auto value = db_.get().read([&](Transaction& txn) { return txn.store(kStore).get(key); });
  // A missing key and a value that is not a string both read as absent.
  if (!value || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}

void LocalSettings::set(std::string_view key, std::string_view value) {
  db_.get().write([&](Transaction& txn) { txn.store(kStore).put(key, nlohmann::json(value)); });
}

void LocalSettings::remove(std::string_view key) {
  db_.get().write([&](Transaction& txn) { txn.store(kStore).remove(key); });
}

std::map<std::string, std::string> LocalSettings::getAll() {
  return db_.get().read([](Transaction& txn) {
    auto store = txn.store(kStore);
    auto keys = store.getAllKeys();
    auto values = store.getAll();
    std::map<std::string, std::string> out;
    // Pairs the i-th key with the i-th value, stops at the shorter of the two lists, and skips
    // values that are not strings.
    for (std::size_t i = 0; i < keys.size() && i < values.size(); ++i) {
      if (values[i].is_string()) out.emplace(std::move(keys[i]), values[i].get<std::string>());
    }
    return out;
  });
}

void LocalSettings::keepFromPage(std::string key) {
  std::lock_guard lock(keptMutex_);
  kept_.insert(std::move(key));
}

bool LocalSettings::keptFromPage(std::string_view key) const {
  std::lock_guard lock(keptMutex_);
  return kept_.contains(key);
}

nlohmann::json localSettingsSnapshot(LocalSettings& settings) {
  nlohmann::json out = nlohmann::json::object();
  for (auto& [key, value] : settings.getAll()) {
    // Keys kept from the page are dropped here, so the object the page receives never contains
    // them.
    if (!settings.keptFromPage(key)) out[key] = std::move(value);
  }
  return out;
}

}  // namespace mirel
