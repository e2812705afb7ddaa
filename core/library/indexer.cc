/*
 * Builds one book's search index, and runs builds over the whole library on a background thread.
 * indexBook reads a book section by section through BookText, chunks each section at a running
 * character offset, asks for the CFI of every chunk span, and packs stored chunks with an
 * IndexMeta. indexCandidates chooses the books a run reads. SearchIndexer allows one jthread run
 * at a time: the run prunes index records of books no longer listed, then indexes and saves each
 * candidate. Progress is published in status_ under mutex_, which wakes wait() and calls the
 * onChange listener.
 */
#include "core/library/indexer.h"

#include <chrono>
#include <map>
#include <set>

#include "core/error.h"

namespace mirel::library {
namespace {

std::string textField(const Book& book, const char* field) {
  auto it = book.find(field);
  return it != book.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// This is an exact, case-sensitive match: only "PDF" and "CBZ" count as fixed-layout here.
bool isFixedLayoutFormat(std::string_view format) { return format == "PDF" || format == "CBZ"; }

std::int64_t nowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace

std::optional<IndexedBook> indexBook(const Book& book, LibraryStore& library,
                                     const OpenBookText& open, const ReuseChunks& reuse,
                                     std::int64_t now, std::stop_token stop) {
  IndexedBook out;
  IndexMeta& meta = out.meta;
  meta.bookHash = textField(book, "hash");
  meta.format = textField(book, "format");
  std::string lang = textField(book, "primaryLanguage");
  meta.primaryLanguage = lang.empty() ? "en" : lang;
  meta.indexedAt = now;
  // Every failure leaves an error record with no chunks and a count of zero, never a partial
  // index.
  auto fail = [&](const char* error) {
    meta.status = kIndexError;
    meta.error = error;
    meta.chunkCount = 0;
    out.chunks.clear();
    return out;
  };
  if (meta.format == "AUDIO") {
    meta.status = kIndexEmpty;
    return out;
  }
  try {
    if (reuse) {
      auto reused = reuse(meta.bookHash);
      // An empty reuse result falls through to reading the file. A non-empty one is taken as the
      // whole index without opening the book.
      if (!reused.empty()) {
        out.chunks = std::move(reused);
        meta.status = kIndexIndexed;
        meta.chunkCount = static_cast<int>(out.chunks.size());
        if (auto info = library.fileInfo(meta.bookHash)) meta.fileHash = info->sha256;
        return out;
      }
    }
    auto file = library.getBookFile(meta.bookHash);
    if (!file) return fail(kIndexNoFile);
    meta.fileHash = file->info.sha256;
    std::unique_ptr<BookText> text = open(book, *file);
    file.reset();  // the opened book holds what it needs
    // The file hash is already set here, so an empty or fixed-layout result is not read again
    // until the stored file changes.
    if (!text || text->isFixedLayout()) {
      meta.status = kIndexEmpty;
      return out;
    }
    // This is a running count of UTF-16 units over all blocks of earlier sections. For example, if
    // section 0 has blocks of 5 and 7 units, section 1 starts at 12. It grows after chunkSection,
    // so each section gets its own starting offset, and it grows for sections without chunks too.
    std::int64_t offset = 0;
    for (int s = 0; s < text->sectionCount(); ++s) {
      // A stop is seen only between sections. Returning nothing tells the caller to save no record
      // for this book.
      if (stop.stop_requested()) return std::nullopt;
      SectionText section = text->section(s);
      auto chunks = chunkSection(s, section.blocks, meta.primaryLanguage, offset,
                                 DEFAULT_CHUNK_OPTIONS, section.title);
      for (const auto& b : section.blocks) offset += static_cast<std::int64_t>(b.size());
      if (chunks.empty()) continue;
      std::vector<BlockSpan> spans;
      spans.reserve(chunks.size());
      for (const auto& c : chunks) spans.push_back({c.blockIndex, c.start, c.end});
      auto cfis = text->cfisForSection(s, spans);
      for (std::size_t i = 0; i < chunks.size(); ++i) {
        out.chunks.push_back(
            storedChunk(meta.bookHash, chunks[i], i < cfis.size() ? cfis[i] : std::nullopt));
      }
    }
    meta.chunkCount = static_cast<int>(out.chunks.size());
    meta.status = out.chunks.empty() ? kIndexEmpty : kIndexIndexed;
    return out;
  } catch (...) {
    // Any exception from opening, reading or locating becomes an error record, so one bad book
    // does not end a run.
    return fail(kIndexFailed);
  }
}

std::vector<Book> indexCandidates(const std::vector<Book>& books,
                                  const std::vector<IndexMeta>& metas, LibraryStore& library) {
  std::map<std::string, const IndexMeta*> byHash;
  for (const auto& m : metas) byHash[m.bookHash] = &m;
  std::vector<Book> out;
  for (const auto& b : activeBooks(books)) {
    if (isFixedLayoutFormat(textField(b, "format"))) continue;
    auto it = byHash.find(textField(b, "hash"));
    if (it != byHash.end()) {
      // An index made from another file is stale; failures wait for a clear.
      const IndexMeta& m = *it->second;
      // A failed book is skipped until the index is cleared. Any record without a file hash, such
      // as an audiobook's, is skipped as well.
      if (m.status == kIndexError || !m.fileHash) continue;
      auto info = library.fileInfo(m.bookHash);
      // The book is re-indexed only when its stored file exists and its SHA-256 differs from the
      // one that was indexed.
      if (!info || info->sha256 == *m.fileHash) continue;
    }
    out.push_back(b);
  }
  return out;
}

nlohmann::json toJson(const IndexingStatus& s) {
  nlohmann::json j = {{"state", s.state}, {"done", s.done}, {"total", s.total}};
  j["error"] = s.error ? nlohmann::json(*s.error) : nlohmann::json(nullptr);
  return j;
}

SearchIndexer::SearchIndexer(LibraryStore& library, LibrarySearchStore& store, OpenBookText open,
                             ReuseChunks reuse, std::function<void()> onChange)
    : library_(library),
      store_(store),
      open_(std::move(open)),
      reuse_(std::move(reuse)),
      onChange_(std::move(onChange)) {}

SearchIndexer::~SearchIndexer() {
  cancel();
  if (thread_.joinable()) thread_.join();
}

// Status is reset to running under the lock before the thread starts. As a result, a wait() right
// after start() blocks, and the thread's first set() waits until start() returns.
bool SearchIndexer::start() {
  std::lock_guard lock(mutex_);
  if (status_.state == "running") return false;
  if (thread_.joinable()) thread_.join();  // a finished run
  status_ = {"running", 0, 0, std::nullopt};
  thread_ = std::jthread([this](std::stop_token stop) { run(stop); });
  return true;
}

void SearchIndexer::cancel() {
  std::lock_guard lock(mutex_);
  // This only asks the run to stop. The run notices between books or sections and then records
  // "cancelled".
  if (thread_.joinable()) thread_.request_stop();
}

void SearchIndexer::wait() {
  std::unique_lock lock(mutex_);
  idle_.wait(lock, [this] { return status_.state != "running"; });
}

IndexingStatus SearchIndexer::status() const {
  std::lock_guard lock(mutex_);
  return status_;
}

// The listener is called after the lock is released and after waiters are woken.
void SearchIndexer::set(const std::function<void(IndexingStatus&)>& change) {
  {
    std::lock_guard lock(mutex_);
    change(status_);
  }
  idle_.notify_all();
  if (onChange_) {
    try {
      onChange_();
    } catch (...) {
      // A listener's fault must not stop the index.
    }
  }
}

void SearchIndexer::run(std::stop_token stop) {
  try {
    auto books = library_.listBooks();
    auto metas = store_.allMeta();
    // Books removed by other means than removeBookFromLibrary leave their
    // index behind; a run clears it so that it stops taking space.
    std::set<std::string> active;
    for (const auto& b : books) active.insert(textField(b, "hash"));
    for (const auto& m : metas) {
      if (!active.count(m.bookHash)) store_.deleteBook(m.bookHash);
    }
    // Candidates are computed from the metas read before pruning. The pruned ones belong to no
    // listed book, so they change nothing.
    auto candidates = indexCandidates(books, metas, library_);
    set([&](IndexingStatus& s) { s.total = static_cast<int>(candidates.size()); });
    for (const auto& book : candidates) {
      if (stop.stop_requested()) break;
      auto indexed = indexBook(book, library_, open_, reuse_, nowMs(), stop);
      // Nothing comes back only when a stop was requested mid-book, so that book is neither saved
      // nor counted.
      if (!indexed) break;
      store_.saveIndex(indexed->meta, indexed->chunks);
      set([](IndexingStatus& s) { ++s.done; });
    }
    // A stop requested after the last book still reports "cancelled".
    bool cancelled = stop.stop_requested();
    set([&](IndexingStatus& s) { s.state = cancelled ? "cancelled" : "done"; });
  } catch (const Error& e) {
    set([&](IndexingStatus& s) {
      s.state = "failed";
      s.error = e.code();
    });
  } catch (...) {
    set([](IndexingStatus& s) {
      s.state = "failed";
      s.error = kInternal;
    });
  }
}

}  // namespace mirel::library
