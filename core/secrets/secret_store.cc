/*
 * MemorySecretStore keeps secrets in a map guarded by one mutex. Each call holds the lock for its
 * whole body.
 */
#include "core/secrets/secret_store.h"

namespace mirel {

std::optional<std::string> MemorySecretStore::get(std::string_view key) {
  std::lock_guard lock(mutex_);
  // The transparent std::less<> comparator lets a string_view look up a std::string key without
  // building one.
  auto found = values_.find(key);
  if (found == values_.end()) return std::nullopt;
  return found->second;
}

void MemorySecretStore::set(std::string_view key, std::string_view value) {
  std::lock_guard lock(mutex_);
  values_.insert_or_assign(std::string(key), std::string(value));
}

void MemorySecretStore::remove(std::string_view key) {
  std::lock_guard lock(mutex_);
  auto found = values_.find(key);
  if (found != values_.end()) values_.erase(found);
}

}  // namespace mirel
