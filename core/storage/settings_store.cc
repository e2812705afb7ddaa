/*
 * Keeps the system settings record in the "kv" store, alongside a backup copy, the device identity
 * and named flags. loadNow reads the current and backup values, treating damaged ones as absent,
 * and returns the first one the rules' migrate accepts against defaults derived from the device
 * traits; otherwise it returns those defaults. save, update, deviceIdentity and setFlag run inside
 * queue_.run, and update loads, merges and saves within one such call. saveNow copies the readable
 * current value to the backup before overwriting it. revision_ rises after each save and each
 * change of traits.
 */
#include "core/storage/settings_store.h"

#include <openssl/rand.h>

#include <cctype>
#include <cstdio>

#include "core/base/ascii.h"
#include "core/error.h"
#include "core/storage/store.h"

namespace mirel {
namespace {

constexpr const char* kKv = "kv";
constexpr const char* kSystemKey = "system";
constexpr const char* kBackupKey = "system.bak";
constexpr const char* kDeviceKey = "device";

// Fields whose sub-records an update merges one level deep.
constexpr const char* kMergedFields[] = {"modules", "translationHub"};

// Any two numbers count as the same kind, so a stored 20 is kept against a default of 20.5 and the
// reverse.
bool sameKind(const nlohmann::json& a, const nlohmann::json& b) {
  if (a.is_number() && b.is_number()) return true;
  return a.type() == b.type();
}

// A stored value that cannot be read counts as absent.
std::optional<nlohmann::json> readable(Store store, const char* key) {
  try {
    return store.get(key);
  } catch (const Error& error) {
    if (error.code() == "record_damaged") return std::nullopt;
    throw;
  }
}

std::string flagKey(std::string_view name) { return "flag:" + std::string(name); }

bool hasText(const nlohmann::json& record, const char* field) {
  auto found = record.find(field);
  return found != record.end() && found->is_string() &&
         !found->get_ref<const std::string&>().empty();
}

}  // namespace

// Mobile devices get two extra false fields. The cjk argument is not used by these defaults.
nlohmann::json minimalSystemDefaults(std::string_view deviceKind, bool /*cjk*/) {
  nlohmann::json base = {
      {"schemaVersion", 1},
      {"locale", ""},
      {"passiveCapture", false},
      {"learningLanguages", nlohmann::json::array()},
      {"librarySearchSort", "relevance"},
      {"autoMatchMetadata", true},
      {"lastOpenBooks", nlohmann::json::array()},
      {"readingStats",
       {{"enabled", true},
        {"localOnly", true},
        {"dailyGoalMinutes", 20},
        {"annualBooksGoal", 24},
        {"rolloverHour", 4},
        {"weeklyGrace", 1},
        {"idleTimeoutMs", 120000},
        {"pageClampMinMs", 3000},
        {"pageClampMaxMs", 120000},
        {"sessionGapMs", 300000}}},
  };
  if (deviceKind == "mobile") {
    base["openBookInNewWindow"] = false;
    base["autoCheckUpdates"] = false;
  }
  return base;
}

// Starts from the defaults and then copies stored fields over them. A field unknown to the
// defaults is kept. A field of a different kind is dropped, so its default stays, and objects are
// repaired one level further down. Example: a stored readingStats with dailyGoalMinutes "x" comes
// back with 20. The recursive call always gets an object, so it never returns nullopt.
std::optional<nlohmann::json> repairAgainstDefaults(const nlohmann::json& stored,
                                                    const nlohmann::json& defaults) {
  if (!stored.is_object()) return std::nullopt;
  nlohmann::json out = defaults;
  for (const auto& [field, value] : stored.items()) {
    auto base = defaults.find(field);
    if (base == defaults.end()) {
      out[field] = value;  // a field only the full rules know: kept as stored
    } else if (sameKind(*base, value)) {
      out[field] = base->is_object() ? *repairAgainstDefaults(value, *base) : value;
    }
  }
  return out;
}

SystemSettingsRules minimalSystemSettingsRules() {
  return {minimalSystemDefaults, repairAgainstDefaults};
}

std::string deviceKindOf(const DeviceTraits& traits) {
  return traits.coarsePointer ? "mobile" : "desktop";
}

// Looks only at the first two letters, ignoring case: "ZH-Hant" → true, and "z" → false.
bool isCjkLanguage(std::string_view language) {
  if (language.size() < 2) return false;
  const std::string head = asciiLower(language.substr(0, 2));
  return head == "zh" || head == "ja" || head == "ko";
}

// Only "modules" and "translationHub" are merged key by key, and only when both sides are objects.
// Base modules {a:1,b:2} with partial {b:3} gives {a:1,b:3}. Every other field is replaced whole.
nlohmann::json mergeSettings(const nlohmann::json& base, const nlohmann::json& partial) {
  nlohmann::json out = base.is_object() ? base : nlohmann::json::object();
  if (!partial.is_object()) return out;
  for (const auto& [field, value] : partial.items()) {
    bool deep = false;
    for (const char* merged : kMergedFields) deep = deep || field == merged;
    if (deep && value.is_object() && out.contains(field) && out[field].is_object()) {
      for (const auto& [inner, innerValue] : value.items()) out[field][inner] = innerValue;
    } else {
      out[field] = value;
    }
  }
  return out;
}

std::string randomUuid() {
  unsigned char bytes[16];
  if (RAND_bytes(bytes, sizeof bytes) != 1) throw Error(kInternal, "no secure random source");
  // Sets the version 4 nibble and the RFC 4122 variant bits. The 37-byte buffer holds 32 hex
  // digits, 4 dashes and the terminator.
  bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);
  bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);
  char text[37];
  std::snprintf(text, sizeof text,
                "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", bytes[0],
                bytes[1], bytes[2], bytes[3], bytes[4], bytes[5], bytes[6], bytes[7], bytes[8],
                bytes[9], bytes[10], bytes[11], bytes[12], bytes[13], bytes[14], bytes[15]);
  return text;
}

SystemSettingsStore::SystemSettingsStore(const std::filesystem::path& dataDir, DeviceTraits traits,
                                         SystemSettingsRules rules)
    : SystemSettingsStore(
          std::make_shared<LazyDatabase>(dataDir, *findDatabaseSchema(kSettingsDatabase)),
          std::move(traits), std::move(rules)) {}

SystemSettingsStore::SystemSettingsStore(std::shared_ptr<LazyDatabase> db, DeviceTraits traits,
                                         SystemSettingsRules rules)
    : db_(std::move(db)), rules_(std::move(rules)), traits_(std::move(traits)) {}

void SystemSettingsStore::setDeviceTraits(DeviceTraits traits) {
  std::lock_guard lock(traitsMutex_);
  traits_ = std::move(traits);
  ++revision_;
}

// Copies the traits under the lock, then resolves the defaults outside it.
nlohmann::json SystemSettingsStore::defaults() {
  DeviceTraits traits;
  {
    std::lock_guard lock(traitsMutex_);
    traits = traits_;
  }
  return rules_.resolveDefaults(deviceKindOf(traits), isCjkLanguage(traits.preferredLanguage));
}

nlohmann::json SystemSettingsStore::load() { return loadNow(); }

nlohmann::json SystemSettingsStore::loadNow() {
  auto [current, backup] = db_->get().read([](Transaction& txn) {
    return std::pair(readable(txn.store(kKv), kSystemKey), readable(txn.store(kKv), kBackupKey));
  });
  const nlohmann::json base = defaults();
  // The current record is tried before the backup, so the backup is used only when the current one
  // is missing, damaged or rejected by migrate.
  for (const auto* stored : {&current, &backup}) {
    if (!*stored) continue;
    if (auto record = rules_.migrate(**stored, base)) return *record;
  }
  return base;
}

void SystemSettingsStore::saveNow(const nlohmann::json& record) {
  db_->get().write([&](Transaction& txn) {
    auto kv = txn.store(kKv);
    // A damaged current value is not copied: it would replace a good backup.
    if (auto current = readable(kv, kSystemKey)) kv.put(kBackupKey, *current);
    kv.put(kSystemKey, record);
  });
  ++revision_;
}

void SystemSettingsStore::save(const nlohmann::json& record) {
  queue_.run([&] { saveNow(record); });
}

nlohmann::json SystemSettingsStore::update(const nlohmann::json& partial) {
  return queue_.run([&] {
    nlohmann::json merged = mergeSettings(loadNow(), partial);
    saveNow(merged);
    return merged;
  });
}

// Stored ids are reused only if both are non-empty texts. Otherwise both are generated and written
// in the same transaction, replacing the pair together.
DeviceIdentity SystemSettingsStore::deviceIdentity() {
  return queue_.run([&] {
    return db_->get().write([](Transaction& txn) {
      auto kv = txn.store(kKv);
      auto stored = readable(kv, kDeviceKey);
      if (stored && stored->is_object() && hasText(*stored, "replicaDeviceId") &&
          hasText(*stored, "kosyncDeviceId")) {
        return DeviceIdentity{(*stored)["replicaDeviceId"], (*stored)["kosyncDeviceId"]};
      }
      DeviceIdentity made{randomUuid(), randomUuid()};
      kv.put(kDeviceKey,
             {{"replicaDeviceId", made.replicaDeviceId}, {"kosyncDeviceId", made.kosyncDeviceId}});
      return made;
    });
  });
}

bool SystemSettingsStore::getFlag(std::string_view name) {
  auto value = db_->get().read(
      [&](Transaction& txn) { return readable(txn.store(kKv), flagKey(name).c_str()); });
  // Only a stored true counts; a missing, damaged or non-boolean value reads as false.
  return value && value->is_boolean() && value->get<bool>();
}

void SystemSettingsStore::setFlag(std::string_view name) {
  queue_.run([&] {
    db_->get().write([&](Transaction& txn) { txn.store(kKv).put(flagKey(name), true); });
  });
}

}  // namespace mirel
