/*
 * Keeps dictionary records in one store of the dictionary database. Their files go in a
 * content-addressed blob area under dictionaries/files, with key index files under
 * dictionaries/keys. list and loadCatalog return records sorted by order, then name, and
 * loadCatalog and addImported seed the online record into an empty store. remove deletes a record
 * in one write transaction. It then deletes only the files no remaining record names by hash, plus
 * that record's key index. put, remove and addImported call changed() only after they succeed.
 */
#include "core/dictionary/dictionary_store.h"

#include <algorithm>
#include <memory>
#include <set>

#include "core/dictionary/aggregate.h"
#include "core/dictionary/online.h"
#include "core/error.h"
#include "core/storage/database.h"
#include "core/storage/hash.h"
#include "core/storage/store.h"

namespace mirel::dict {
namespace {

using nlohmann::json;
constexpr const char* kStore = "dictionaries";

// Takes every string value of record[field] that passes isContentHash; a missing or non-object
// field adds nothing.
void collectHashes(const json& record, const char* field, std::vector<std::string>& out) {
  auto it = record.find(field);
  if (it == record.end() || !it->is_object()) return;
  for (const auto& [name, value] : it->items()) {
    if (value.is_string() && isContentHash(value.get<std::string>())) {
      out.push_back(value.get<std::string>());
    }
  }
}

// Whole orders stay integers in the stored record.
json orderValue(double order) {
  // A round trip through int64 spots whole numbers: 3.0 is stored as 3, while 2.5 stays 2.5.
  if (order == static_cast<double>(static_cast<std::int64_t>(order))) {
    return static_cast<std::int64_t>(order);
  }
  return order;
}

// Sorts DictionaryMeta copies, then moves records out in that order by matching id. Erasing each
// match lets a second record with the same id be found next.
std::vector<json> sorted(std::vector<json> records) {
  std::vector<DictionaryMeta> metas;
  for (const json& r : records) metas.push_back(metaFromRecord(r));
  sortByOrderThenName(metas);
  std::vector<json> out;
  for (const DictionaryMeta& m : metas) {
    auto it = std::find_if(records.begin(), records.end(),
                           [&](const json& r) { return r.value("id", "") == m.id; });
    out.push_back(std::move(*it));
    records.erase(it);
  }
  return out;
}

}  // namespace

json seedRecord() {
  return {{"id", kFreeDictionaryId},
          {"kind", "web"},
          {"name", "Free Dictionary"},
          {"enabled", true},
          {"order", 0}};
}

std::vector<std::string> localFileHashes(const json& record) {
  std::vector<std::string> out;
  collectHashes(record, "files", out);
  collectHashes(record, "mdict", out);
  return out;
}

DictionaryStore::DictionaryStore(Storage& storage)
    : storage_(&storage), root_(storage.dataDir() / "dictionaries"), blobs_(root_ / "files") {}

std::vector<json> DictionaryStore::list() {
  auto records = storage_->database(kDictionaryDatabase).read([](Transaction& txn) {
    return txn.store(kStore).getAll();
  });
  return sorted(std::move(records));
}

std::optional<json> DictionaryStore::get(std::string_view id) {
  return storage_->database(kDictionaryDatabase).read([&](Transaction& txn) {
    return txn.store(kStore).get(id);
  });
}

void DictionaryStore::put(const json& record) {
  // The id must be a text, and the kind must be one of the known kinds, before anything is
  // written.
  if (!record.is_object() || !record.contains("id") || !record["id"].is_string()) {
    throw Error(kInvalidArgument, "a dictionary record needs a text id");
  }
  if (!record.contains("kind") || !record["kind"].is_string() ||
      !isDictionaryKind(record["kind"].get<std::string>())) {
    throw Error(kInvalidArgument, "unknown dictionary kind");
  }
  storage_->database(kDictionaryDatabase).write([&](Transaction& txn) {
    txn.store(kStore).put(record);
  });
  changed();
}

bool DictionaryStore::remove(std::string_view id) {
  std::vector<std::string> orphans;
  std::string idxHash;
  // The transaction returns whether the record existed, and fills the orphan list and the idx hash
  // along the way.
  const bool removed = storage_->database(kDictionaryDatabase).write([&](Transaction& txn) {
    Store store = txn.store(kStore);
    auto record = store.get(id);
    if (!record) return false;
    store.remove(id);
    std::set<std::string> stillUsed;
    // Gathered after the removal, so the removed record's own hashes do not count; a hash that any
    // other record still names keeps its file.
    for (const json& other : store.getAll()) {
      for (const std::string& h : localFileHashes(other)) stillUsed.insert(h);
    }
    for (const std::string& h : localFileHashes(*record)) {
      if (!stillUsed.contains(h)) orphans.push_back(h);
    }
    // Only records with a files object have an idx hash; for others it stays empty and no key file
    // is touched.
    if (auto files = record->find("files"); files != record->end() && files->is_object()) {
      idxHash = files->value("idx", "");
    }
    return true;
  });
  if (!removed) return false;
  // Errors from removing key files go into ec and are ignored.
  std::error_code ec;
  for (const std::string& h : orphans) {
    try {
      blobs_.remove(h);
    } catch (const Error&) {
      // A file that cannot be removed now is only disk space; the record is gone.
    }
    // Example: files.idx names hash H, so keys/H.keys is removed, but only when H itself was
    // orphaned.
    if (h == idxHash) std::filesystem::remove(keyIndexFile(h), ec);
  }
  changed();
  return true;
}

std::vector<json> DictionaryStore::loadCatalog() {
  // A write transaction, because an empty store first gets the seed record.
  auto records = storage_->database(kDictionaryDatabase).write([](Transaction& txn) {
    Store store = txn.store(kStore);
    if (store.count() == 0) store.put(seedRecord());
    return store.getAll();
  });
  return sorted(std::move(records));
}

ByteSource DictionaryStore::fileSource(std::string_view hash) const {
  return openFileSource(blobs_.pathOf(hash));
}

// Throws kInvalidArgument unless idxHash passes isContentHash; otherwise the path is
// keys/<hash>.keys under the dictionaries root.
std::filesystem::path DictionaryStore::keyIndexFile(std::string_view idxHash) const {
  if (!isContentHash(idxHash)) throw Error(kInvalidArgument, "not a content hash");
  return root_ / "keys" / (std::string(idxHash) + ".keys");
}

json DictionaryStore::addImported(json record, std::vector<StagedBlob> files) {
  std::vector<std::string> committed;
  try {
    storage_->database(kDictionaryDatabase).write([&](Transaction& txn) {
      // Starting at -1 gives order 0 to the first record of an empty store. After the seed at 0,
      // the first import gets 1.
      double largest = -1;
      Store store = txn.store(kStore);
      if (store.count() == 0) store.put(seedRecord());
      for (const json& r : store.getAll()) largest = std::max(largest, metaFromRecord(r).order);
      record["order"] = orderValue(largest + 1);
      store.put(record);
      for (StagedBlob& f : files) {
        // Files present before this import are not noted, so a rollback never removes a file that
        // another record names.
        const bool existed = blobs_.contains(f.ref().hash);
        blobs_.commit(f);
        if (!existed) committed.push_back(f.ref().hash);
      }
    });
  } catch (...) {
    for (const std::string& h : committed) {
      try {
        blobs_.remove(h);
      } catch (...) {
      }
    }
    throw;
  }
  changed();
  return record;
}

}  // namespace mirel::dict
