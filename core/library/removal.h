// Removing a book from the library for good, leaving nothing that keeps
// syncing: its search index, its stored summaries, its place in every
// collection, its rating and review, then the library store's own cascade
// (record, configuration, files, cover).
#pragma once

#include <string_view>

#include "core/library/search_store.h"
#include "core/storage/local_settings.h"
#include "core/storage/storage.h"

namespace mirel::library {

// Every step before the store's cascade ignores its failures; a failure of
// the cascade itself is raised (mirel::Error from the store).
void removeBookFromLibrary(Storage& storage, LibrarySearchStore& search, LocalSettings& kv,
                           std::string_view hash);

// The summaries of a book (database "mirel-summaries", index "byBook").
void deleteBookSummaries(Storage& storage, std::string_view hash);

}  // namespace mirel::library
