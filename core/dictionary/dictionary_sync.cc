/*
 * Publishes imported dictionaries as sync rows and turns remote rows back into catalogue records.
 * collect walks the store, copies `blobHashes` from local files where they are missing, uploads
 * those files and compares each record's row fields with the engine's stored rows. apply matches
 * incoming rows to local records by primary hash and creates records without files for new ones.
 * ensureDictionaryFiles later fills in such a record's `files` or `mdict` from the cloud. The row
 * id ties all three together: the prefix plus the `ifo` or `mdx` hash, the same on every device.
 */
#include "core/dictionary/dictionary_sync.h"

#include "core/dictionary/import.h"
#include "core/storage/hash.h"

namespace mirel::dict {
namespace {

using nlohmann::json;

// Null when the field is absent or is not an object, so callers test presence and shape at once.
const json* objectField(const json& record, const char* field) {
  auto it = record.find(field);
  return it != record.end() && it->is_object() ? &*it : nullptr;
}

// The empty string stands for absent: a null set, a missing name and a non-string value all give
// "", which callers treat as no hash.
std::string hashIn(const json* files, const char* name) {
  if (!files) return "";
  auto it = files->find(name);
  return it != files->end() && it->is_string() ? it->get<std::string>() : "";
}

// The local files of a record under their names, none for a record without.
const json* localFiles(const json& record) {
  // `files` wins over `mdict` when a record has both.
  if (const json* f = objectField(record, "files")) return f;
  return objectField(record, "mdict");
}

// A row names a dictionary only if its hashes hold an `ifo` or `mdx`; a set with just `idx`, for
// example, is rejected.
bool usableHashes(const json& hashes) {
  return hashes.is_object() && (hashes.contains("ifo") || hashes.contains("mdx"));
}

// Only these fields are published, with defaults for absent ones (enabled true, order 0), so a
// record without `enabled` and one with `enabled: true` give equal fields. `at` throws without
// `blobHashes`; collect calls this only after checking for it.
json rowFields(const json& record) {
  json fields = {{"kind", record.value("kind", "")},
                 {"name", record.value("name", "")},
                 {"enabled", record.value("enabled", true)},
                 {"order", record.value("order", json(0))},
                 {"blobHashes", record.at("blobHashes")}};
  if (auto lang = record.find("lang"); lang != record.end() && lang->is_string()) {
    fields["lang"] = *lang;
  }
  return fields;
}

}  // namespace

std::string primaryHash(const json& record) {
  // `blobHashes` is searched before the local files, and `ifo` before `mdx` within each, so a
  // record known only from another device and one with local files get the same id.
  for (const json* files : {objectField(record, "blobHashes"), localFiles(record)}) {
    for (const char* name : {"ifo", "mdx"}) {
      if (auto h = hashIn(files, name); !h.empty()) return h;
    }
  }
  return "";
}

DictionarySyncAdapter::Changes DictionarySyncAdapter::collect(
    const std::map<std::string, SyncRow>& stored) {
  Changes changes;
  std::map<std::string, bool> published;
  // Each record is a copy, so the change below reaches the store only through put.
  for (json record : store_->list()) {
    const std::string kind = record.value("kind", "");
    if (kind != "stardict" && kind != "mdict") continue;
    const json* files = localFiles(record);
    // A record with local files but no `blobHashes` gets them copied from those files and saved,
    // so later rounds and other devices see them.
    if (files && !objectField(record, "blobHashes")) {
      record["blobHashes"] = *files;
      store_->put(record);
    }
    if (!objectField(record, "blobHashes")) continue;
    const std::string id = kDictionaryRowPrefix + primaryHash(record);
    // Marked before uploading, so a dictionary whose upload fails still counts as present and its
    // stored row is not turned into a deletion below.
    published[id] = true;
    // A record known only by hashes has no local files and uploads nothing, yet its row stays
    // published.
    if (files) {
      try {
        for (const auto& [name, hash] : files->items()) {
          if (hash.is_string()) cloud_->upload(hash, store_->readFile(hash.get<std::string>()));
        }
      } catch (...) {
        continue;  // retried next round; the stored row stays as it was
      }
    }
    json fields = rowFields(record);
    auto it = stored.find(id);
    // A row is sent when the engine has none, holds it as deleted, or holds different fields;
    // equal fields send nothing.
    if (it == stored.end() || it->second.deleted || it->second.fields != fields) {
      changes.rows.push_back({id, std::move(fields), false});
    }
  }
  // Stored rows with this prefix that no local dictionary published this round become deletions;
  // rows already deleted are not sent again.
  for (const auto& [id, row] : stored) {
    if (!row.deleted && id.starts_with(kDictionaryRowPrefix) && !published.contains(id)) {
      changes.rows.push_back({id, json::object(), true});
    }
  }
  return changes;
}

void DictionarySyncAdapter::apply(const std::vector<SyncRow>& rows) {
  try {
    store_->loadCatalog();  // seeded first, or a synced record would keep it from ever being
  } catch (...) {
    return;
  }
  for (const SyncRow& row : rows) {
    try {
      if (!row.replicaId.starts_with(kDictionaryRowPrefix)) continue;
      const std::string hash = row.replicaId.substr(std::string_view(kDictionaryRowPrefix).size());
      std::optional<json> local;
      // The catalogue is read again for every row, so a record created for an earlier row of the
      // same batch makes a repeated row count as present. Records of kind `web` never match.
      for (const json& r : store_->list()) {
        if (r.value("kind", "") != "web" && primaryHash(r) == hash) local = r;
      }
      if (row.deleted) {
        if (local) store_->remove(local->value("id", ""));
        continue;
      }
      // A dictionary already here keeps its local fields; the row's name, order and the rest are
      // not merged in.
      if (local) continue;
      const json& f = row.fields;
      auto hashes = f.find("blobHashes");
      if (hashes == f.end() || !usableHashes(*hashes)) continue;
      if (!f.contains("kind") || !f["kind"].is_string() || !f.contains("name") ||
          !f["name"].is_string()) {
        continue;
      }
      // The new record gets a fresh id; `enabled` is false only when the row says exactly false,
      // and a missing or non-numeric `order` becomes 0.
      json record = {
          {"id", randomUuid()},
          {"kind", f["kind"]},
          {"name", f["name"]},
          {"enabled", !(f.contains("enabled") && f["enabled"] == false)},
          {"order", f.contains("order") && f["order"].is_number() ? f["order"] : json(0)},
          {"blobHashes", *hashes}};
      if (f.contains("lang") && f["lang"].is_string()) record["lang"] = f["lang"];
      store_->put(record);
    } catch (...) {
      // One unusable row never stops the others.
    }
  }
}

json ensureDictionaryFiles(DictionaryStore& store, CloudFiles& cloud, json record) {
  // Nothing to do for a record that already has local files or has no hashes to fetch.
  if (localFiles(record)) return record;
  const json* hashes = objectField(record, "blobHashes");
  if (!hashes) return record;
  // An `mdx` hash picks the MDict layout; otherwise the StarDict set `ifo`, `idx`, `dict` is
  // required.
  const bool mdict = hashes->contains("mdx");
  const std::vector<const char*> required =
      mdict ? std::vector<const char*>{"mdx"} : std::vector<const char*>{"ifo", "idx", "dict"};
  const std::vector<const char*> optional =
      mdict ? std::vector<const char*>{"mdd"} : std::vector<const char*>{"syn"};
  try {
    std::vector<StagedBlob> staged;
    json files = json::object();
    // An optional file may lack a hash, but one that has a hash must download and match it like
    // any required file.
    auto fetch = [&](const char* name, bool needed) {
      const std::string hash = hashIn(hashes, name);
      if (hash.empty()) {
        if (needed) throw Error(kNotFound, "a dictionary file is not in the cloud");
        return;
      }
      auto bytes = cloud.download(hash);
      if (!bytes) throw Error(kNotFound, "a dictionary file is not in the cloud");
      // The downloaded bytes are hashed again and must equal the hash they were fetched under.
      if (hashBlob(*bytes) != hash) throw Error(kInvalidArgument, "a downloaded file is damaged");
      staged.push_back(store.stageFile(*bytes));
      files[name] = hash;
    };
    for (const char* name : required) fetch(name, true);
    for (const char* name : optional) fetch(name, false);
    // Commits start only after every file has been fetched and checked, so a missing or damaged
    // file leaves nothing committed.
    for (StagedBlob& s : staged) store.commitFile(s);
    json updated = record;
    updated[mdict ? "mdict" : "files"] = files;
    store.put(updated);
    return updated;
  } catch (...) {
    return record;
  }
}

}  // namespace mirel::dict
