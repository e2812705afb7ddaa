// Imported dictionaries across devices: the "dictionary" sync adapter and
// the download of files known only by their hashes.
//
// A dictionary is published as the row "dictionary:" + the content hash of
// its ".ifo" (StarDict) or ".mdx" (MDict) with the fields `kind`, `name`,
// `enabled`, `order`, `blobHashes` and `lang` (when set); its files go to
// cloud storage under their hashes. The online dictionary is never synced.
#pragma once

#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/dictionary/dictionary_store.h"

namespace mirel::dict {

// Cloud storage of files by content hash; failures throw.
class CloudFiles {
 public:
  virtual ~CloudFiles() = default;
  virtual void upload(const std::string& hash, std::span<const std::uint8_t> bytes) = 0;
  // None when the storage does not have it.
  virtual std::optional<Bytes> download(const std::string& hash) = 0;
};

struct SyncRow {
  std::string replicaId;  // "dictionary:" + primary hash
  nlohmann::json fields = nlohmann::json::object();
  bool deleted = false;
};

inline constexpr const char* kDictionaryRowPrefix = "dictionary:";

// The hash a record is known by on every device: `ifo` or `mdx` of its
// `blobHashes` (else of its local files); empty for the online dictionary.
std::string primaryHash(const nlohmann::json& record);

class DictionarySyncAdapter {
 public:
  DictionarySyncAdapter(DictionaryStore& store, CloudFiles& cloud)
      : store_(&store), cloud_(&cloud) {}

  struct Changes {
    std::vector<SyncRow> rows;  // new or changed rows, and deletions
  };

  // `stored`: the rows of this kind the engine holds now (by replica id).
  // Computes and saves missing `blobHashes`, uploads the files of local
  // dictionaries (an upload failure skips that dictionary this round),
  // returns rows whose fields differ from the stored ones, and deletions
  // for stored rows no local dictionary has any more.
  Changes collect(const std::map<std::string, SyncRow>& stored);

  // Remote rows: deletions remove the matching local dictionary; rows of
  // dictionaries present here are ignored; new ones become records without
  // files. Unusable rows and failures are skipped.
  void apply(const std::vector<SyncRow>& rows);

 private:
  DictionaryStore* store_;
  CloudFiles* cloud_;
};

// For a record without local files but with `blobHashes`: downloads every
// file (each checked against its hash) and, when the set is complete, stores
// them as `files` or `mdict` and saves the record. Returns the record as it
// is now; unchanged on any failure.
nlohmann::json ensureDictionaryFiles(DictionaryStore& store, CloudFiles& cloud,
                                     nlohmann::json record);

}  // namespace mirel::dict
