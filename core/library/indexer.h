// Building the full-text search index from the books of the library, one
// book at a time, on a background thread that can be cancelled.
//
// Books are read through BookText, which the headless book of the book
// formats area implements; tests give their own. Candidates are the active
// books that are not fixed-layout and have no index yet (or one made from
// another file); a book whose index failed is not retried until the index
// is cleared.
//
// States of a run: "idle" (never ran), "running", "done", "cancelled",
// "failed" (the run itself could not go on, with `error` the code).
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "core/library/book.h"
#include "core/library/search_store.h"
#include "core/storage/library_store.h"

namespace mirel::library {

// The text of one section of an opened book.
struct SectionText {
  std::vector<std::u16string> blocks;  // in reading order
  std::optional<std::string> title;    // the chapter title, when known
};

// A range within one block of a section, in UTF-16 units.
struct BlockSpan {
  int block = 0;
  std::int32_t start = 0;
  std::int32_t end = 0;
};

class BookText {
 public:
  virtual ~BookText() = default;
  virtual bool isFixedLayout() const = 0;
  virtual int sectionCount() const = 0;
  virtual SectionText section(int index) = 0;
  // The location of each span, or nothing when it cannot be formed.
  virtual std::vector<std::optional<std::string>> cfisForSection(
      int index, const std::vector<BlockSpan>& spans) = 0;
};

// Opens a stored book file ("book." + the format's extension); throws when
// the file cannot be read as a book.
using OpenBookText =
    std::function<std::unique_ptr<BookText>(const Book& book, const FileContent& file)>;

// Where a book's chunks come from when the book assistant already made them.
using ReuseChunks = std::function<std::vector<StoredChunk>(const std::string& bookHash)>;

struct IndexedBook {
  IndexMeta meta;
  std::vector<StoredChunk> chunks;
};

// One book's index. Never throws for the book's own faults: they become
// meta status "error". `stop` cancels between sections (nothing is returned).
std::optional<IndexedBook> indexBook(const Book& book, LibraryStore& library,
                                     const OpenBookText& open, const ReuseChunks& reuse,
                                     std::int64_t nowMs, std::stop_token stop = {});

// The books a build would index, in library order.
std::vector<Book> indexCandidates(const std::vector<Book>& books,
                                  const std::vector<IndexMeta>& metas, LibraryStore& library);

struct IndexingStatus {
  std::string state = "idle";
  int done = 0;
  int total = 0;
  std::optional<std::string> error;
};

nlohmann::json toJson(const IndexingStatus& status);

class SearchIndexer {
 public:
  // `onChange` is called on the indexing thread after each book and at the
  // end of a run; it must not call back into the indexer.
  SearchIndexer(LibraryStore& library, LibrarySearchStore& store, OpenBookText open,
                ReuseChunks reuse = {}, std::function<void()> onChange = {});
  ~SearchIndexer();  // cancels a run and waits for it
  SearchIndexer(const SearchIndexer&) = delete;
  SearchIndexer& operator=(const SearchIndexer&) = delete;

  // Starts a run; false when one is running.
  bool start();
  void cancel();
  // Blocks until no run is going on.
  void wait();
  IndexingStatus status() const;

 private:
  void run(std::stop_token stop);
  void set(const std::function<void(IndexingStatus&)>& change);

  LibraryStore& library_;
  LibrarySearchStore& store_;
  OpenBookText open_;
  ReuseChunks reuse_;
  std::function<void()> onChange_;
  mutable std::mutex mutex_;
  std::condition_variable idle_;
  IndexingStatus status_;
  std::jthread thread_;
};

}  // namespace mirel::library
