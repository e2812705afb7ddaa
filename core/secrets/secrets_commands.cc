/*
 * Registers the four secrets commands. Each is a thin wrapper that reads its text arguments with
 * requireString and forwards them to the SecretStore captured by reference. All four are offered
 * only to command-line callers.
 */
#include "core/secrets/secret_store.h"

namespace mirel {

void registerSecretCommands(CommandRegistry& registry, SecretStore& store) {
  registry.add("secrets.get", Audience::kCommandLine, "A secret by key, or null",
               {{"key", ArgKind::kString}}, [&store](const CommandInput& in) {
                 auto value = store.get(requireString(in.args, "key"));
                 // An absent secret becomes JSON null, and a present one a JSON string.
                 return CommandOutput::of(value ? nlohmann::json(*value) : nlohmann::json(nullptr));
               });
  registry.add("secrets.set", Audience::kCommandLine, "Keeps a secret text under a key",
               {{"key", ArgKind::kString}, {"value", ArgKind::kString}},
               [&store](const CommandInput& in) {
                 // The key is read before the value, so when both are bad the key's error is
                 // raised first.
                 const std::string& key = requireString(in.args, "key");
                 store.set(key, requireString(in.args, "value"));
                 return CommandOutput::of(nullptr);
               });
  registry.add("secrets.remove", Audience::kCommandLine, "Forgets a secret",
               {{"key", ArgKind::kString}}, [&store](const CommandInput& in) {
                 store.remove(requireString(in.args, "key"));
                 return CommandOutput::of(nullptr);
               });
  registry.add("secrets.status", Audience::kCommandLine,
               "Whether secrets are kept after Mirel ends", {}, [&store](const CommandInput&) {
                 // Reports the store's own answer; MemorySecretStore always gives false.
                 return CommandOutput::of({{"persistent", store.persistent()}});
               });
}

}  // namespace mirel
