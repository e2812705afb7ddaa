// The storage commands of the command bridge (the library and settings
// stores' commands belong to their areas: core/library, core/settings):
//   stats.*     the reading-session store
//   storage.*   formatBytes and the content hashes
#pragma once

#include "core/command_registry.h"
#include "core/storage/storage.h"

namespace mirel {

// `storage` must outlive the registry's use of the commands.
void registerStorageCommands(CommandRegistry& registry, Storage& storage);

}  // namespace mirel
