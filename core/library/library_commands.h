// Every "library.*" command: the library screens' commands below, the
// library store's own records, files, covers and audio (core/storage keeps
// the store; bytes travel raw, with optional byte ranges), "library.matchOnline"
// (match_online.h) and "library.notifyChange" {} -> null:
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

#include <functional>

#include "core/command_registry.h"
#include "core/import/enrich.h"
#include "core/library/indexer.h"
#include "core/storage/local_settings.h"
#include "core/storage/storage.h"

namespace mirel::library {

struct LibraryCommandOptions {
  // Without it (no book reader linked in) building the index fails with
  // "not_available".
  OpenBookText open;
  // How library.matchOnline reaches the service; without it nothing matches.
  importer::ServiceFetch fetch;
  // What library.notifyChange runs (Core::notifyLibraryChange).
  std::function<void()> notifyChange;
};

// `storage` and `kv` must outlive the registry.
void registerLibraryCommands(CommandRegistry& registry, Storage& storage, LocalSettings& kv,
                             LibraryCommandOptions options);
void registerLibraryCommands(CommandRegistry& registry, Storage& storage, LocalSettings& kv,
                             OpenBookText open = {});

}  // namespace mirel::library
