// The full-text search index on disk: database "mirel-library-search" with
// "meta" (one record per book: status, chunk count, language, time) and
// "chunks" (keyed by book hash + ":" + chunk id, indexed by book).
//
// Every operation is one transaction; the database opens on first use.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/library/chunk.h"
#include "core/library/fts.h"
#include "core/storage/storage.h"

namespace mirel::library {

inline constexpr const char* kLibrarySearchDatabase = "mirel-library-search";

// Statuses of a book's index and the errors of a failed one.
inline constexpr const char* kIndexIndexed = "indexed";
inline constexpr const char* kIndexEmpty = "empty";
inline constexpr const char* kIndexError = "error";
inline constexpr const char* kIndexNoFile = "no-file";
inline constexpr const char* kIndexFailed = "index-failed";

struct IndexMeta {
  std::string bookHash;
  std::string status;  // kIndexIndexed, kIndexEmpty or kIndexError
  int chunkCount = 0;
  std::string format;
  std::string primaryLanguage = "en";
  std::int64_t indexedAt = 0;
  std::optional<std::string> error;  // kIndexNoFile or kIndexFailed
  // What the book looked like when indexed (its `updatedAt` is not used: it
  // moves on every opening); a change of file makes the index stale.
  std::optional<std::string> fileHash;
};

nlohmann::json toJson(const IndexMeta& meta);
std::optional<IndexMeta> indexMetaFromJson(const nlohmann::json& value);

// A stored chunk: a chunk of chunkSection with the book and its location.
struct StoredChunk {
  std::string bookHash;
  std::string chunkId;
  std::u16string text;
  std::u16string body;
  std::optional<std::string> cfi;
  int sectionIndex = 0;
  std::optional<std::string> chapterTitle;
  int page = 1;

  std::string key() const { return bookHash + ":" + chunkId; }
};

nlohmann::json toJson(const StoredChunk& chunk);
std::optional<StoredChunk> storedChunkFromJson(const nlohmann::json& value);
StoredChunk storedChunk(std::string_view bookHash, const Chunk& chunk,
                        std::optional<std::string> cfi);
SearchableChunk searchable(StoredChunk chunk);

class LibrarySearchStore {
 public:
  explicit LibrarySearchStore(Storage& storage) : storage_(&storage) {}

  std::optional<IndexMeta> getMeta(std::string_view bookHash);
  std::vector<IndexMeta> allMeta();
  // Replaces every chunk of the book and its meta in one transaction.
  void saveIndex(const IndexMeta& meta, const std::vector<StoredChunk>& chunks);
  std::vector<StoredChunk> allChunks();
  std::vector<StoredChunk> bookChunks(std::string_view bookHash);
  void deleteBook(std::string_view bookHash);
  void clear();

 private:
  Database& db() { return storage_->database(kLibrarySearchDatabase); }
  Storage* storage_;
};

}  // namespace mirel::library
