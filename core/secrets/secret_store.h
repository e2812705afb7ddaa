// The platform's secret store: the user's own keys, tokens and passwords for
// outside services ("mirel:webdav:cred", "mirel:readwise:token", …), never
// the local key-value settings storage and never a plaintext file.
//
// The desktop host puts the system keyring (Secret Service) behind this
// interface; where none is running, secrets live in memory for as long as
// Mirel runs and `persistent()` says so, so screens can tell the user that
// they will not be kept. Implementations are safe to use from any thread,
// and never log values.
//
//   secrets.get     {key}         → text | null
//   secrets.set     {key, value}  → null
//   secrets.remove  {key}         → null
//   secrets.status  {}            → {persistent: bool}
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/command_registry.h"

namespace mirel {

class SecretStore {
 public:
  virtual ~SecretStore() = default;

  // Failures of the backing service raise Error("secret_store").
  virtual std::optional<std::string> get(std::string_view key) = 0;
  virtual void set(std::string_view key, std::string_view value) = 0;
  virtual void remove(std::string_view key) = 0;  // a missing key is not an error

  // Whether a secret outlives this run of the program.
  virtual bool persistent() const = 0;
};

inline constexpr const char* kSecretStoreError = "secret_store";

// Secrets in this process's memory only.
class MemorySecretStore : public SecretStore {
 public:
  std::optional<std::string> get(std::string_view key) override;
  void set(std::string_view key, std::string_view value) override;
  void remove(std::string_view key) override;
  bool persistent() const override { return false; }

 private:
  std::mutex mutex_;
  std::map<std::string, std::string, std::less<>> values_;
};

// `store` must outlive the registry's use of the commands.
void registerSecretCommands(CommandRegistry& registry, SecretStore& store);

}  // namespace mirel
