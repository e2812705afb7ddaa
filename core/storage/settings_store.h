// The settings database "mirel-settings", store "kv":
//   "system"      the current system settings record
//   "system.bak"  the record before the last save
//   "device"      the device identity, made once
//   "flag:NAME"   true once the one-time step NAME has run
//
// `save`, `update`, `deviceIdentity` and `setFlag` run strictly one after
// another in the order called, from any thread, and a failure does not stop
// the ones after it; `load`, `defaults` and `getFlag` run at once.
//
// What a valid settings record is belongs to the settings module: it plugs
// its resolver and validator in through SystemSettingsRules. Until then the
// minimal rules below fill missing fields from a small base record and
// repair fields of the wrong type, and keep every other field as stored.
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "core/storage/lazy_database.h"
#include "core/storage/write_queue.h"

namespace mirel {

// What the interface knows about the device it runs on.
struct DeviceTraits {
  bool coarsePointer = false;     // primary pointer is coarse: device kind "mobile"
  std::string preferredLanguage;  // the interface's preferred language tag
};

struct DeviceIdentity {
  std::string replicaDeviceId;
  std::string kosyncDeviceId;
};

struct SystemSettingsRules {
  // The base record resolved for a device kind ("mobile" or "desktop") and
  // whether the interface language is Chinese, Japanese or Korean.
  std::function<nlohmann::json(std::string_view deviceKind, bool cjk)> resolveDefaults;
  // A stored value validated and completed against `defaults`; nothing when
  // it is not a record. Never fails on a field of the wrong type: repairs it.
  std::function<std::optional<nlohmann::json>(const nlohmann::json& stored,
                                              const nlohmann::json& defaults)>
      migrate;
};

SystemSettingsRules minimalSystemSettingsRules();
nlohmann::json minimalSystemDefaults(std::string_view deviceKind, bool cjk);
std::optional<nlohmann::json> repairAgainstDefaults(const nlohmann::json& stored,
                                                    const nlohmann::json& defaults);

// "mobile" for a coarse pointer, else "desktop".
std::string deviceKindOf(const DeviceTraits& traits);
// The preferred language begins with "zh", "ja" or "ko", in any case.
bool isCjkLanguage(std::string_view language);

// `base` with `partial` merged over it: top-level fields replaced, the
// `modules` and `translationHub` records merged one level deep.
nlohmann::json mergeSettings(const nlohmann::json& base, const nlohmann::json& partial);

class SystemSettingsStore {
 public:
  explicit SystemSettingsStore(const std::filesystem::path& dataDir, DeviceTraits traits = {},
                               SystemSettingsRules rules = minimalSystemSettingsRules());
  // Shares a connection that its owner opens lazily (see Storage).
  SystemSettingsStore(std::shared_ptr<LazyDatabase> db, DeviceTraits traits,
                      SystemSettingsRules rules);

  // "system" validated and completed; when it is missing, damaged or not a
  // record, the same from "system.bak"; when that fails too, `defaults()`.
  nlohmann::json load();
  nlohmann::json defaults();
  // One transaction: the current "system" (when readable) becomes
  // "system.bak", then `record` becomes "system".
  void save(const nlohmann::json& record);
  nlohmann::json update(const nlohmann::json& partial);
  DeviceIdentity deviceIdentity();
  bool getFlag(std::string_view name);
  void setFlag(std::string_view name);

  void setDeviceTraits(DeviceTraits traits);

  // Counts the changes made through this object (saves, updates, new device
  // traits), so readers can keep a loaded record until it moves.
  std::uint64_t revision() const { return revision_.load(); }

 private:
  nlohmann::json loadNow();
  void saveNow(const nlohmann::json& record);

  std::shared_ptr<LazyDatabase> db_;
  SystemSettingsRules rules_;
  std::mutex traitsMutex_;
  DeviceTraits traits_;
  WriteQueue queue_;
  std::atomic<std::uint64_t> revision_{0};
};

// A random (version 4) UUID text.
std::string randomUuid();

}  // namespace mirel
