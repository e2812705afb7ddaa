// "Match cover & blurb online" on a book's page: the online completion of
// the import area, asked for on demand, telling a service without a
// metadata source apart from a search that found nothing.
//
//   library.matchOnline {hash} -> {matched: bool}
//     matched: a field or the cover was written (the library change event
//     follows from the store). Raises "not_found" for an unknown or deleted
//     book and "not_configured" when the service has no metadata source
//     (it answered 501).
#pragma once

#include <memory>
#include <string>

#include "core/command_registry.h"
#include "core/import/enrich.h"
#include "core/storage/library_store.h"
#include "core/translate/http_client.h"

namespace mirel::library {

inline constexpr const char* kNotConfigured = "not_configured";

// The command's handler (registered by library_commands.cc); `library` must
// outlive it. Without `fetch` no book matches.
CommandHandler matchOnlineHandler(LibraryStore& library, importer::ServiceFetch fetch);

}  // namespace mirel::library
