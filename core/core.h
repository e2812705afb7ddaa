// The core library as one object: it owns the local databases that the
// commands use (opened lazily) and registers every core command.
#pragma once

#include <filesystem>
#include <string>

#include "core/command_registry.h"
#include "core/storage/storage.h"

namespace mirel {

struct CoreOptions {
  std::filesystem::path dataDir;  // created on first use
};

class Core {
 public:
  explicit Core(CoreOptions options);
  Core(const Core&) = delete;
  Core& operator=(const Core&) = delete;

  const CommandRegistry& commands() const { return commands_; }
  const CoreOptions& options() const { return options_; }
  Storage& storage() { return storage_; }

 private:
  CoreOptions options_;
  Storage storage_;  // before commands_: the commands refer to it
  CommandRegistry commands_;
};

}  // namespace mirel
