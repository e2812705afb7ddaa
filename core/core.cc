#include "core/core.h"

#include "core/app_identity.h"
#include "core/lang/lang_commands.h"
#include "core/settings/settings_commands.h"
#include "core/settings/system_settings.h"
#include "core/srs/srs_commands.h"
#include "core/storage/storage_commands.h"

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

// The settings store keeps records; what a valid record is belongs to the settings area.
SystemSettingsRules settingsRules() {
  return {settings::defaultsForDevice, settings::validateStoredSettings};
}

}  // namespace

Core::Core(CoreOptions options)
    : options_(std::move(options)), storage_(options_.dataDir, settingsRules()) {
  registerAppCommands(commands_, options_);
  lang::registerLangCommands(commands_);
  settings::registerSettingsCommands(commands_);
  srs::registerSrsCommands(commands_);
  registerStorageCommands(commands_, storage_);
}

}  // namespace mirel
