// The "books.*" commands over the books stored in the library.
//
//   books.open          {hash}                      the book object (toJson(Book)) with
//                                                   `hash` and `baseUrl` (the resource route)
//   books.metadata      {hash}                      the normalised metadata
//   books.sectionBlocks {hash, index}               [text, …] of the section's text blocks
//   books.sectionCfis   {hash, index, spans:[{block, start, end}]}
//                                                   [cfi or null, …] (UTF-16 offsets)
//
// Unknown books fail with "not_found" ("File not found"); unreadable ones
// with makeBook's codes.
#pragma once

#include <memory>

#include "core/books/section_server.h"
#include "core/command_registry.h"

namespace mirel::books {

// The commands keep their own cache of open books on `library`.
void registerBooksCommands(CommandRegistry& registry, LibraryStore& library,
                           FormatReaders readers = {});

}  // namespace mirel::books
