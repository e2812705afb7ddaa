#include "core/core.h"

#include "core/app_identity.h"
#include "core/applock/applock_commands.h"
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

CoreOptions withDefaults(CoreOptions options) {
  if (!options.secrets) options.secrets = std::make_shared<MemorySecretStore>();
  if (!options.integrationTimer) options.integrationTimer = sync::makeThreadTimer();
  return options;
}

// The settings store keeps records; what a valid record is belongs to the settings area.
SystemSettingsRules settingsRules() {
  return {settings::defaultsForDevice, settings::validateStoredSettings};
}

}  // namespace

Core::Core(CoreOptions options)
    : options_(withDefaults(std::move(options))),
      storage_(options_.dataDir, settingsRules()),
      localSettings_(options_.dataDir),
      syncLock_(options_.dataDir),
      integrations_(options_.integrationTimer, syncLock_) {
  storage_.library().setChangeNotifier([this] { notifyLibraryChange(); });
  registerAppCommands(commands_, options_);
  lang::registerLangCommands(commands_);
  settings::registerSettingsCommands(commands_);
  srs::registerSrsCommands(commands_);
  applock::registerApplockCommands(commands_);
  registerStorageCommands(commands_, storage_);
  registerLocalSettingsCommands(commands_, localSettings_);
  registerSecretCommands(commands_, *options_.secrets);
  commands_.add("library.notifyChange",
                "Tells every page and the integration push that the library changed",
                [this](const CommandInput&) {
                  notifyLibraryChange();
                  return CommandOutput::of(nullptr);
                });
}

void Core::addLibraryChangeListener(std::function<void()> listener) {
  std::lock_guard lock(listenersMutex_);
  listeners_.push_back(std::move(listener));
}

void Core::notifyLibraryChange() {
  std::vector<std::function<void()>> listeners;
  {
    std::lock_guard lock(listenersMutex_);
    listeners = listeners_;
  }
  for (const auto& listener : listeners) {
    try {
      listener();
    } catch (...) {
      // A page that cannot be told must not undo the change that was stored.
    }
  }
  integrations_.notify();
}

}  // namespace mirel
