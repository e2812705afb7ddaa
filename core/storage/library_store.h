// The library database "mirel": book records ("books", keyed by `hash`),
// per-book reader configurations ("configs", keyed by `bookHash`), stored
// files ("files") and covers ("covers").
//
// Keys of "files": the book's content hash for its file; "audio:" + hash +
// ":" + index for an imported audiobook's files; "audiocache:" + hash + ":"
// + index for offline copies of an online audiobook; "podcache:" + episode
// content id for downloaded podcast episodes. File and cover bytes live in
// the blob store beside the databases; their records hold the content hash,
// size and media type. A blob no record refers to any more is removed.
//
// Every operation is its own transaction; the database opens on the first
// operation, and a failed open fails every later operation of this object.
//
// Every operation that changes the database calls the change notifier once
// it is done (a delete that fails part-way after removing the book also
// counts); library screens and the integration push follow it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/storage/blob_store.h"
#include "core/storage/lazy_database.h"
#include "core/storage/store.h"

namespace mirel {

struct FileInfo {
  std::string sha256;  // content hash of the bytes
  std::uint64_t size = 0;
  std::string type;  // media type, may be empty
};

struct FileContent {
  FileInfo info;
  std::uint64_t offset = 0;  // where `bytes` starts in the file
  Bytes bytes;
};

class LibraryStore {
 public:
  explicit LibraryStore(const std::filesystem::path& dataDir);
  // Shares a connection that its owner opens lazily (see Storage).
  LibraryStore(const std::filesystem::path& dataDir, std::shared_ptr<LazyDatabase> db);

  // Called after each change, on the thread that made it; must not throw.
  // Set it before the store is shared between threads.
  void setChangeNotifier(std::function<void()> notifier) { notifier_ = std::move(notifier); }

  // Books without `deletedAt`, newest `updatedAt` first; equal times are
  // ordered by title sort form (`titleSort`, else `title`).
  std::vector<nlohmann::json> listBooks();
  std::optional<nlohmann::json> getBook(std::string_view hash);
  void putBook(const nlohmann::json& book);

  // In order, each its own transaction, stopping at the first failure: the
  // book record, its configuration, its file, every "audio:" + hash + ":"
  // file, every "audiocache:" + hash + ":" file, its cover. Podcast
  // episodes are not touched.
  void deleteBook(std::string_view hash);

  std::vector<nlohmann::json> listConfigs();
  std::optional<nlohmann::json> getConfig(std::string_view hash);
  void putConfig(const nlohmann::json& config);
  // Merges `patch`'s top-level fields into the book's configuration (a new
  // one keyed by `bookHash` when there is none) in one transaction, so that
  // two screens saving different fields never undo each other. Returns the
  // merged configuration.
  nlohmann::json updateConfig(std::string_view bookHash, const nlohmann::json& patch);

  std::optional<FileContent> getBookFile(std::string_view hash, const ByteRange& range = {});
  // Where a book's stored file lies, for readers that take a file (a large
  // PDF is read in pieces instead of whole); nothing for an unknown book.
  std::optional<std::filesystem::path> bookFilePath(std::string_view hash);
  FileInfo putBookFile(std::string_view hash, std::span<const std::uint8_t> bytes,
                       std::string_view type = {});
  // A book file read in pieces from disk and stored under the hash of what
  // was read (returned as `sha256`), never held whole in memory.
  // `onCopied` hears how many bytes have been copied so far; what it
  // throws ends the copy with nothing stored.
  FileInfo putBookFileFrom(const std::filesystem::path& source, std::string_view type = {},
                           const std::function<void(std::uint64_t copied)>& onCopied = {});
  // A new empty file beside the stored files for a conversion too large
  // for memory; removed when the result goes out of scope.
  StagedBlob scratchFile() const { return blobs_.scratchFile(); }
  std::optional<FileContent> getBookCover(std::string_view hash, const ByteRange& range = {});
  FileInfo putBookCover(std::string_view hash, std::span<const std::uint8_t> bytes,
                        std::string_view type = {});
  std::optional<FileContent> getAudioFile(std::string_view hash, std::int64_t index,
                                          const ByteRange& range = {});
  FileInfo putAudioFile(std::string_view hash, std::int64_t index,
                        std::span<const std::uint8_t> bytes, std::string_view type = {});
  std::optional<FileContent> getCachedAudio(std::string_view key, const ByteRange& range = {});
  FileInfo putCachedAudio(std::string_view key, std::span<const std::uint8_t> bytes,
                          std::string_view type = {});
  void deleteCachedAudio(std::string_view key);

  // Every "files" key from `prefix` up to `prefix` + U+FFFF, in key order.
  std::vector<std::string> cachedAudioKeys(const std::string& prefix);
  // Deletes that same key range.
  void clearCachedAudio(const std::string& prefix);

  // Any "files" key: its size and type without reading it (for streaming),
  // its bytes, or a new content read in pieces from a file on disk.
  std::optional<FileInfo> fileInfo(std::string_view key);
  std::optional<FileContent> getFile(std::string_view key, const ByteRange& range = {});
  FileInfo putFile(std::string_view key, std::span<const std::uint8_t> bytes,
                   std::string_view type = {});
  FileInfo putFileFrom(std::string_view key, const std::filesystem::path& source,
                       std::string_view type = {});

 private:
  std::optional<FileContent> readEntry(const char* store, std::string_view key,
                                       const ByteRange& range);
  FileInfo writeEntry(const char* store, std::string_view key, StagedBlob staged,
                      std::string_view type);
  void removeEntries(const char* store, const KeyRange& range);
  void collect(const std::vector<std::string>& hashes);
  void changed() const {
    if (notifier_) notifier_();
  }

  std::shared_ptr<LazyDatabase> db_;
  std::function<void()> notifier_;
  BlobStore blobs_;
};

// A new library store with its own lazily opened connection.
std::unique_ptr<LibraryStore> createWebLibraryStore(const std::filesystem::path& dataDir);

// "audio:" + hash + ":" + index.
std::string audioFileKey(std::string_view hash, std::int64_t index);

// Where a data folder keeps its content-addressed files.
std::filesystem::path blobRoot(const std::filesystem::path& dataDir);

}  // namespace mirel
