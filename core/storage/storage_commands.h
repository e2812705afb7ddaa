// The storage commands of the command bridge:
//   library.*   the library store (books, configurations, files, covers,
//               audio); file bytes travel raw, with optional byte ranges
//   settings.*  the system settings store
//   stats.*     the reading-session store
//   storage.*   formatBytes and the content hashes
#pragma once

#include "core/command_registry.h"
#include "core/storage/storage.h"

namespace mirel {

// `storage` must outlive the registry's use of the commands.
void registerStorageCommands(CommandRegistry& registry, Storage& storage);

}  // namespace mirel
