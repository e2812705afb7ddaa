// The "storage.*" commands: formatBytes and the content hashes. The stores'
// commands belong to their areas (core/library, core/settings, core/stats,
// core/prefs).
//
//   storage.formatBytes  {bytes?}      -> "1.5 KB", or null
//   storage.sha256Hex    {text}        -> lower-case hex SHA-256 of its UTF-8
//   storage.hashBlob     {} + bytes    -> lower-case hex SHA-256 of the bytes
#pragma once

#include "core/command_registry.h"

namespace mirel {

void registerStorageCommands(CommandRegistry& registry);

}  // namespace mirel
