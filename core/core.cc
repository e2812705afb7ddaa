/*
 * Builds the core: it fills in default options, opens storage and the local settings, and
 * registers every area's commands into one registry. Each area is wired to the shared stores and
 * to the core's change and event callbacks. The constructor's order matters: the translation
 * service exists before the translate commands register against it, and the import options get
 * their progress callback and the chosen-files set before the import commands register.
 * notifyLibraryChange and emitEvent copy the listener list under a mutex, call each listener
 * outside the lock and swallow its failure; a library change then nudges the integration runner.
 */
#include "core/core.h"

#include "core/app_identity.h"
#include "core/applock/applock_commands.h"
#include "core/books/books_commands.h"
#include "core/dictionary/dictionary_commands.h"
#include "core/import/import_book.h"
#include "core/import/import_commands.h"
#include "core/lang/lang_commands.h"
#include "core/library/headless_text.h"
#include "core/library/library_commands.h"
#include "core/prefs/prefs_commands.h"
#include "core/settings/settings_commands.h"
#include "core/settings/system_settings.h"
#include "core/srs/srs_commands.h"
#include "core/stats/stats_commands.h"
#include "core/storage/storage_commands.h"
#include "core/translate/translate_commands.h"
#include "core/translate/translation_service.h"
#include "core/vocab/vocab_commands.h"

namespace mirel {
namespace {

void registerAppCommands(CommandRegistry& registry, const CoreOptions& options) {
  // The empty declared shape means calls are checked and listings show app.info as taking no
  // arguments.
  registry.add("app.info", Audience::kInterface | Audience::kCommandLine,
               "Product name, version, identifier and data folder", {},
               [dataDir = options.dataDir](const CommandInput&) {
                 return CommandOutput::of({{"name", kProductName},
                                           {"version", kVersion},
                                           {"identifier", appIdentifier()},
                                           {"dataDir", dataDir.string()},
                                           {"apiBase", apiBase()}});
               });
}

CoreOptions withDefaults(CoreOptions options) {
  // Defaults are filled before any member is built, because options_ is initialised first and
  // later members and commands use the secret store and the timer.
  if (!options.secrets) options.secrets = std::make_shared<MemorySecretStore>();
  if (!options.integrationTimer) options.integrationTimer = sync::makeThreadTimer();
  return options;
}

translate::TranslationServiceOptions translationOptions(const CoreOptions& options,
                                                        Storage& storage) {
  translate::TranslationServiceOptions out;
  out.dataDir = options.dataDir;
  out.endpoints = options.translationEndpoints;
  // An empty service base falls back to apiBase, so callers may leave the endpoints unset.
  if (out.endpoints.service.empty()) out.endpoints.service = apiBase();
  out.serviceClient = options.serviceClient;
  // The hub lives inside the settings record under translationHub, and a missing key loads as
  // null. The lambdas refer to storage, which is declared before translation_ and so outlives it.
  out.loadHub = [&storage] {
    return storage.settings().load().value("translationHub", nlohmann::json());
  };
  out.saveHub = [&storage](const nlohmann::json& hub) {
    storage.settings().update({{"translationHub", hub}});
  };
  out.hubRevision = [&storage] { return storage.settings().revision(); };
  // Signing in arrives with the account; until then no request carries a token.
  out.accessToken = [] { return std::optional<std::string>(); };
  return out;
}

// GETs of the service's API, in-process when the service is embedded.
dict::ServiceGet serviceGetter(const CoreOptions& options) {
  const std::string base = apiBase();
  std::shared_ptr<translate::HttpClient> client = options.serviceClient;
  // Without an in-process client, requests go over the network through a curl client given the API
  // base's origin.
  if (!client) {
    client = std::make_shared<translate::CurlHttpClient>(
        std::vector<std::string>{translate::originOf(base)});
  }
  // client and base are captured by value, so the getter outlives this call.
  return [client, base](const std::string& pathAndQuery) -> dict::ServiceAnswer {
    try {
      auto response =
          client->send({"GET", base + pathAndQuery, {{"Accept", "application/json"}}, {}}, nullptr);
      return {static_cast<int>(response.status), std::move(response.body)};
    } catch (const Error&) {
      return {0, {}};  // unreachable: the online dictionary contributes nothing
    }
  };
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
  // The notifier is set before any command registers, so every change made through the library
  // store reaches the listeners and the integration runner.
  storage_.library().setChangeNotifier([this] { notifyLibraryChange(); });
  registerAppCommands(commands_, options_);
  lang::registerLangCommands(commands_);
  settings::registerSettingsCommands(commands_, storage_.settings());
  srs::registerSrsCommands(commands_, storage_);
  applock::registerApplockCommands(commands_, localSettings_);
  stats::registerStatsCommands(commands_, storage_);
  registerStorageCommands(commands_);
  prefs::registerPrefsCommands(commands_, localSettings_);
  registerSecretCommands(commands_, *options_.secrets);
  // The service is created before registerTranslateCommands is given it, and the unique_ptr keeps
  // its address fixed for the commands that use it.
  translation_ = std::make_unique<translate::TranslationService>(
      translationOptions(options_, storage_), *options_.secrets);
  translate::registerTranslateCommands(commands_, *translation_);
  // The [this] captures stay valid because commands_ is the last member declared, so it is
  // destroyed first.
  library::registerLibraryCommands(commands_, storage_, localSettings_,
                                   {library::headlessBookOpener(importer::formatReaders()),
                                    importer::serviceFetch(options_.serviceClient, apiBase()),
                                    [this] { notifyLibraryChange(); }});
  vocab::registerVocabCommands(commands_, storage_, [this] { emitEvent(kVocabChangedEvent); });
  dict::registerDictionaryCommands(
      commands_, storage_,
      {serviceGetter(options_), [this] { emitEvent(dict::kDictionaryImportProgressEvent); }});
  books::registerBooksCommands(commands_, storage_.library(), importer::formatReaders());
  bookRoute_ = books::makeBookRoute(storage_.library(), importer::formatReaders());
  importer::ImportCommandOptions importOptions =
      importer::onlineEnrichment(storage_.library(), options_.serviceClient, apiBase());
  importOptions.onImportProgress = [this] { emitEvent(importer::kImportProgressEvent); };
  // The set is shared: rememberChosenFiles adds to it later, and the import commands read the same
  // object.
  chosenFiles_ = std::make_shared<importer::ChosenFiles>();
  importOptions.chosenFiles = chosenFiles_;
  importer::registerImportCommands(commands_, storage_.library(), std::move(importOptions));
}

// The destructor is defined here, where TranslationService is a complete type, so the unique_ptr
// can delete it.
Core::~Core() = default;

void Core::addLibraryChangeListener(std::function<void()> listener) {
  std::lock_guard lock(listenersMutex_);
  listeners_.push_back(std::move(listener));
}

void Core::addEventListener(std::function<void(const std::string&)> listener) {
  std::lock_guard lock(listenersMutex_);
  eventListeners_.push_back(std::move(listener));
}

void Core::emitEvent(const std::string& event) {
  // Listeners are copied under the lock and called outside it, so a listener may add listeners or
  // emit again without deadlocking.
  std::vector<std::function<void(const std::string&)>> listeners;
  {
    std::lock_guard lock(listenersMutex_);
    listeners = eventListeners_;
  }
  for (const auto& listener : listeners) {
    try {
      listener(event);
    } catch (...) {
      // A page that cannot be told must not undo the change that was stored.
    }
  }
}

void Core::rememberChosenFiles(const std::vector<std::string>& paths) { chosenFiles_->add(paths); }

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
  // The runner is nudged after all listeners have run, even when some of them threw.
  integrations_.notify();
}

}  // namespace mirel
