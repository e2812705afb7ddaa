// The system keyring as Mirel's secret store: the Secret Service on the
// session bus (GNOME Keyring, KWallet, KeePassXC…), through libsecret.
//
// One item per key in the default collection, under a schema named after
// the application identifier with the single attribute "key". Calls block
// the calling thread (commands run on host workers); a locked collection may
// make the keyring ask the user to unlock it.
//
// At start the host calls openSecretStore(): when no Secret Service answers
// within the time-out, or it has no default collection, secrets are kept in
// memory for this run only (MemorySecretStore, `persistent()` false).
#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/secrets/secret_store.h"

namespace mirel::host {

class LibsecretStore : public SecretStore {
 public:
  LibsecretStore();
  ~LibsecretStore() override;
  LibsecretStore(const LibsecretStore&) = delete;
  LibsecretStore& operator=(const LibsecretStore&) = delete;

  std::optional<std::string> get(std::string_view key) override;
  void set(std::string_view key, std::string_view value) override;
  void remove(std::string_view key) override;
  bool persistent() const override { return true; }

 private:
  std::mutex mutex_;  // one keyring call at a time
  struct Schema;
  std::unique_ptr<Schema> schema_;
};

// Whether a Secret Service with a default collection answers on the session
// bus within `timeout`. A service that is only activatable is started. Never
// starts a bus of its own.
bool secretServiceAvailable(std::chrono::milliseconds timeout);

// The system keyring when available, else memory only.
std::shared_ptr<SecretStore> openSecretStore(
    std::chrono::milliseconds timeout = std::chrono::milliseconds(2000));

}  // namespace mirel::host
