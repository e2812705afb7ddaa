// The core library as one object: it owns the local databases that the
// commands use (opened lazily), the local key-value settings storage, the
// secret store, the integration sync lock and runner, and registers every
// core command.
//
// Library changes: every change made through `storage().library()` (and
// every call of `notifyLibraryChange()`) calls the library-change listeners
// (the host raises "mirel:library-change" to every page) and then nudges the
// integration runner.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/books/section_server.h"
#include "core/command_registry.h"
#include "core/secrets/secret_store.h"
#include "core/storage/local_settings.h"
#include "core/storage/storage.h"
#include "core/sync/integration_runner.h"
#include "core/sync/sync_lock.h"
#include "core/sync/timer.h"
#include "core/translate/providers.h"

namespace mirel {

namespace translate {
class TranslationService;
}
namespace importer {
class ChosenFiles;
}

struct CoreOptions {
  std::filesystem::path dataDir;  // created on first use
  // Where secrets are kept; default: memory only, for this run.
  std::shared_ptr<SecretStore> secrets;
  // The integration runner's clock; default: the steady clock and a thread.
  std::shared_ptr<sync::Timer> integrationTimer;
  // Where translation providers are reached; the service base defaults to
  // the API base.
  translate::TranslationEndpoints translationEndpoints;
  // How requests to the API base reach an in-process service (the embedded
  // default); null sends them over the network.
  std::shared_ptr<translate::HttpClient> serviceClient;
};

// The application event that tells pages the library changed (payload null).
inline constexpr const char* kLibraryChangeEvent = "mirel:library-change";
// Word states changed (payload null).
inline constexpr const char* kVocabChangedEvent = "mirel:vocab-changed";

class Core {
 public:
  explicit Core(CoreOptions options);
  ~Core();
  Core(const Core&) = delete;
  Core& operator=(const Core&) = delete;

  const CommandRegistry& commands() const { return commands_; }
  const CoreOptions& options() const { return options_; }
  Storage& storage() { return storage_; }
  LocalSettings& localSettings() { return localSettings_; }
  SecretStore& secrets() { return *options_.secrets; }
  sync::SyncLock& syncLock() { return syncLock_; }
  sync::IntegrationRunner& integrations() { return integrations_; }

  // Called on every library change, on the thread that made it, after the
  // change is stored; must not block for long. Add listeners before calls run.
  void addLibraryChangeListener(std::function<void()> listener);

  // For changes to a book or its reading state made outside the library store.
  void notifyLibraryChange();

  // The book resource route ("/__mirel/book/…") both transports serve, over
  // one cache of open books.
  const books::BookRouteFunction& bookRoute() const { return bookRoute_; }

  // Application events for every page other than library changes (word
  // states, …); the host forwards them. Add listeners before calls run.
  void addEventListener(std::function<void(const std::string& event)> listener);
  void emitEvent(const std::string& event);

  // Files the user chose in the open-files dialog: import.importPath takes
  // them whatever their name (other paths need a book extension).
  void rememberChosenFiles(const std::vector<std::string>& paths);

 private:
  CoreOptions options_;
  Storage storage_;  // before commands_: the commands refer to it
  LocalSettings localSettings_;
  sync::SyncLock syncLock_;
  std::mutex listenersMutex_;
  std::vector<std::function<void()>> listeners_;
  std::vector<std::function<void(const std::string&)>> eventListeners_;
  sync::IntegrationRunner integrations_;  // after what its tasks use; stops first
  std::unique_ptr<translate::TranslationService> translation_;
  std::shared_ptr<importer::ChosenFiles> chosenFiles_;
  books::BookRouteFunction bookRoute_;
  CommandRegistry commands_;
};

}  // namespace mirel
