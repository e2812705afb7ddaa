// The "stats.*" commands over the reading-session store (StatsStore, kept
// with the other stores in core/storage). Sessions travel as their database
// records.
//
//   stats.addSession          {session}  -> false when it counted no reading
//   stats.allSessions         {}         -> [session]
//   stats.bookSessions        {hash}     -> [session] of one book
//   stats.deleteBookSessions  {hash}     -> how many were deleted
//   stats.clear               {}         -> null
#pragma once

#include "core/command_registry.h"
#include "core/storage/storage.h"

namespace mirel::stats {

// `storage` must outlive the registry's use of the commands.
void registerStatsCommands(CommandRegistry& registry, Storage& storage);

}  // namespace mirel::stats
