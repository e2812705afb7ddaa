#include "core/core.h"

#include "core/app_identity.h"

namespace mirel {
namespace {

void registerAppCommands(CommandRegistry& registry, const CoreOptions& options) {
  registry.add("app.info", "Product name, version, identifier and data folder",
               [dataDir = options.dataDir](const CommandInput&) {
                 return CommandOutput::of({{"name", kProductName},
                                           {"version", kVersion},
                                           {"identifier", appIdentifier()},
                                           {"dataDir", dataDir.string()},
                                           {"apiBase", apiBase()}});
               });
}

}  // namespace

Core::Core(CoreOptions options) : options_(std::move(options)) {
  registerAppCommands(commands_, options_);
}

}  // namespace mirel
