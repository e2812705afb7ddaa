#include "core/secrets/secret_store.h"

namespace mirel {

std::optional<std::string> MemorySecretStore::get(std::string_view key) {
  std::lock_guard lock(mutex_);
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

void registerSecretCommands(CommandRegistry& registry, SecretStore& store) {
  registry.add("secrets.get", "A secret by key, or null", [&store](const CommandInput& in) {
    auto value = store.get(requireString(in.args, "key"));
    return CommandOutput::of(value ? nlohmann::json(*value) : nlohmann::json(nullptr));
  });
  registry.add("secrets.set", "Keeps a secret text under a key", [&store](const CommandInput& in) {
    const std::string& key = requireString(in.args, "key");
    store.set(key, requireString(in.args, "value"));
    return CommandOutput::of(nullptr);
  });
  registry.add("secrets.remove", "Forgets a secret", [&store](const CommandInput& in) {
    store.remove(requireString(in.args, "key"));
    return CommandOutput::of(nullptr);
  });
  registry.add("secrets.status", "Whether secrets are kept after Mirel ends",
               [&store](const CommandInput&) {
                 return CommandOutput::of({{"persistent", store.persistent()}});
               });
}

}  // namespace mirel
