// The dictionary catalogue: the "dictionaries" store of the local database
// "mirel-dictionaries" (records keyed by `id`), and the files of imported
// dictionaries, kept content-addressed under "<dataDir>/dictionaries/files"
// with the key indexes that StarDict look-ups build beside them in
// "<dataDir>/dictionaries/keys".
//
// Record fields: `id`, `kind`, `name`, `enabled`, `order`, optional `lang`,
// and for imported dictionaries `files` ({ifo, idx, dict, syn?}) or `mdict`
// ({mdx, mdd?}), each the content hash of a stored file, and `blobHashes`
// (the same names and hashes, for cloud sync). A record with `blobHashes`
// but without `files`/`mdict` is known from another device and has no local
// files yet.
//
// Every operation is its own transaction; the database opens on first use.
#pragma once

#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/dictionary/byte_source.h"
#include "core/storage/blob_store.h"
#include "core/storage/storage.h"

namespace mirel::dict {

inline constexpr const char* kDictionaryDatabase = "mirel-dictionaries";

// The record the catalogue is seeded with when it is empty.
nlohmann::json seedRecord();

class DictionaryStore {
 public:
  explicit DictionaryStore(Storage& storage);

  // Sorted by `order`, then name (root collation).
  std::vector<nlohmann::json> list();
  std::optional<nlohmann::json> get(std::string_view id);
  // Error("invalid_argument") without a text `id` or with an unknown `kind`.
  void put(const nlohmann::json& record);
  // Removes the record, then its files and key indexes unless another
  // record still names them. False when there was no such record.
  bool remove(std::string_view id);

  // As list(), after storing the seed record when the store is empty.
  std::vector<nlohmann::json> loadCatalog();

  // Called after every change of the catalogue (import, put, remove).
  void setChangeListener(std::function<void()> listener) { listener_ = std::move(listener); }

  // Stored files.
  StagedBlob stageFile(std::span<const std::uint8_t> bytes) const { return blobs_.stage(bytes); }
  StagedBlob stageFileFrom(const std::filesystem::path& path,
                           const std::function<void(std::uint64_t copied)>& onCopied = {}) const {
    return blobs_.stageFile(path, onCopied);
  }
  void commitFile(StagedBlob& staged) const { blobs_.commit(staged); }
  bool hasFile(std::string_view hash) const { return blobs_.contains(hash); }
  Bytes readFile(std::string_view hash) const { return blobs_.read(hash); }
  // Reads only the requested ranges; Error("not_found") for an unknown hash.
  ByteSource fileSource(std::string_view hash) const;
  std::filesystem::path keyIndexFile(std::string_view idxHash) const;

  // Stores a new record and its staged files in one step: either both are
  // kept or neither. Its `order` becomes (largest of -1 and every stored
  // order) + 1, the catalogue being seeded first when it is empty.
  nlohmann::json addImported(nlohmann::json record, std::vector<StagedBlob> files);

 private:
  void changed() const {
    if (listener_) listener_();
  }

  Storage* storage_;
  std::filesystem::path root_;
  BlobStore blobs_;
  std::function<void()> listener_;
};

// All content hashes a record's local files use.
std::vector<std::string> localFileHashes(const nlohmann::json& record);

}  // namespace mirel::dict
