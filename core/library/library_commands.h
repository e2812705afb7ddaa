// The "library.*" commands of the library screens (the library store's own
// record, file and cover commands are registered by the storage area):
//
//   library.view            {settings?, locale?, filter?: {status, type, collection, query}}
//                           -> {settings, total, count, types, hasSeries, companions,
//                               continueReading: [item], groups: [{key, label, books: [item]}]}
//                              item = {book, percent, status, type, gradient: {from, to}}
//   library.resolveViewSettings {value}          -> settings
//   library.sortBooks       {books, key, order?, locale?} -> [book]
//   library.groupBooks      {books, mode}        -> [{key, label, books}]
//   library.parallelReadCandidates {openHashes?, limit?} -> [book]
//   library.coverGradient   {seed}               -> {from, to}
//   library.bookDetail      {hash}               -> {book, percent, status, rating, review,
//                                                    collections, fileSize, size}
//   library.setReadingStatus {hash, status}      -> {book, completed}
//   library.collections / createCollection {name, hash?} / renameCollection {id, name} /
//     deleteCollection {id} / toggleInCollection {id, hash} /
//     replaceAllCollections {list}               -> [collection]
//   library.ratings / setRating {hash, rating|null}  -> {hash: rating}
//   library.reviews / setReview {hash, text}     -> {hash: text}
//   library.removeBook      {hash}               -> null
//   library.removeBooks     {hashes}             -> {removed, failed}
//   library.searchStatus    {}                   -> {indexing, indexed, total, missing, books}
//   library.buildSearchIndex {}                  -> {started}
//   library.cancelSearchIndex {}                 -> null
//   library.clearSearchIndex {}                  -> null
//   library.search          {query, scope?, sort?, excerpts? = 4} -> {books: [{bookHash,
//                              title, score, hitCount, hits: [{key, cfi, sectionIndex,
//                              chapterTitle, page, score, excerpt?}]}]}
//                              only each book's first `excerpts` hits carry "excerpt"
//   library.searchExcerpts  {query, keys}       -> {key: excerpt|null} (unknown keys left out)
//   library.chunkSection    {sectionIndex, blocks, lang?, charOffset?, chapterTitle?} -> [chunk]
//   library.parseFtsQuery   {text}               -> {terms, phrases}
#pragma once

#include "core/command_registry.h"
#include "core/library/indexer.h"
#include "core/storage/local_settings.h"
#include "core/storage/storage.h"

namespace mirel::library {

// `storage` and `kv` must outlive the registry. Without `open` (no book
// reader linked in) building the index fails with "not_available".
void registerLibraryCommands(CommandRegistry& registry, Storage& storage, LocalSettings& kv,
                             OpenBookText open = {});

}  // namespace mirel::library
