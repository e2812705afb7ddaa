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

#include "core/command_registry.h"
#include "core/secrets/secret_store.h"
#include "core/storage/local_settings.h"
#include "core/storage/storage.h"
#include "core/sync/integration_runner.h"
#include "core/sync/sync_lock.h"
#include "core/sync/timer.h"

namespace mirel {

struct CoreOptions {
  std::filesystem::path dataDir;  // created on first use
  // Where secrets are kept; default: memory only, for this run.
  std::shared_ptr<SecretStore> secrets;
  // The integration runner's clock; default: the steady clock and a thread.
  std::shared_ptr<sync::Timer> integrationTimer;
};

// The application event that tells pages the library changed (payload null).
inline constexpr const char* kLibraryChangeEvent = "mirel:library-change";

class Core {
 public:
  explicit Core(CoreOptions options);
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

 private:
  CoreOptions options_;
  Storage storage_;  // before commands_: the commands refer to it
  LocalSettings localSettings_;
  sync::SyncLock syncLock_;
  std::mutex listenersMutex_;
  std::vector<std::function<void()>> listeners_;
  sync::IntegrationRunner integrations_;  // after what its tasks use; stops first
  CommandRegistry commands_;
};

}  // namespace mirel
