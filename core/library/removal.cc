/*
 * Deletes a book's side data before its library record: index, summaries, collection entries,
 * rating and review. Index, summary and rating failures are swallowed, so only collection removal
 * and the final store deletion can raise.
 */
#include "core/library/removal.h"

#include "core/library/collections.h"
#include "core/storage/database.h"
#include "core/storage/store.h"

namespace mirel::library {

void deleteBookSummaries(Storage& storage, std::string_view hash) {
  storage.database("mirel-summaries").write([&](Transaction& txn) {
    Store summaries = txn.store("summaries");
    // Finds the book's summaries through the byBook index and removes each inside the one write
    // transaction.
    for (const auto& key : summaries.getAllKeysByIndex("byBook", std::string(hash))) {
      summaries.remove(key);
    }
  });
}

void removeBookFromLibrary(Storage& storage, LibrarySearchStore& search, LocalSettings& kv,
                           std::string_view hash) {
  try {
    search.deleteBook(hash);
  } catch (...) {
    // An unreadable index must not keep the book.
  }
  try {
    deleteBookSummaries(storage, hash);
  } catch (...) {
  }
  removeBookEverywhere(kv, hash);
  try {
    forgetBookRatingAndReview(kv, hash);
  } catch (...) {
  }
  storage.library().deleteBook(hash);
}

}  // namespace mirel::library
