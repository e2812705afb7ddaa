/*
 * Tests the dictionary sync adapter on simulated devices that share an in-memory cloud. Each
 * device has its own temporary directory, storage and store. A small StarDict is imported on one
 * device, its rows are collected and then applied on another, which downloads the files by hash.
 * The tests check the rows sent on the first round, when nothing or one field changed, after a
 * removal and after an upload failure, and which malformed rows apply skips.
 */
#include "core/dictionary/dictionary_sync.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "core/dictionary/import.h"
#include "core/dictionary/test_support.h"
#include "core/storage/hash.h"

namespace mirel::dict {
namespace {

using dictionary::testing::bytesOf;
using dictionary::testing::dictZip;
using dictionary::testing::makeStarDict;
using nlohmann::json;

// Keeps files in a map by hash; setting failUploads makes every upload throw, as if offline, while
// downloads keep working.
class MemoryCloud : public CloudFiles {
 public:
  void upload(const std::string& hash, std::span<const std::uint8_t> bytes) override {
    if (failUploads) throw std::runtime_error("offline");
    files[hash] = Bytes(bytes.begin(), bytes.end());
  }
  std::optional<Bytes> download(const std::string& hash) override {
    auto it = files.find(hash);
    if (it == files.end()) return std::nullopt;
    return it->second;
  }
  std::map<std::string, Bytes> files;
  bool failUploads = false;
};

// Members are initialised in declaration order: the directory exists before the storage opens in
// it, and the store is built on that storage.
struct Device {
  testing::TempDir dir;
  Storage storage{dir.path()};
  DictionaryStore store{storage};
};

// Imports a one-entry StarDict with its dictionary compressed to DictZip, giving a record whose
// `files` name the `ifo`, `idx` and `dict` files.
json importStarDict(DictionaryStore& store, const std::string& name) {
  auto f = makeStarDict({{"run", "to run"}}, "sametypesequence=m\n", name);
  const Bytes ifo = bytesOf(f.ifo), dz = dictZip(f.dict, 64);
  return importDictionary(store, {{"d.ifo", ifo}, {"d.idx", f.idx}, {"d.dict.dz", dz}});
}

// Turns collected rows into the engine's stored rows, as if they had been written; a later row
// with the same id replaces an earlier one.
std::map<std::string, SyncRow> asStored(const std::vector<SyncRow>& rows) {
  std::map<std::string, SyncRow> out;
  for (const SyncRow& r : rows) out[r.replicaId] = r;
  return out;
}

TEST(DictionarySync, PublishesImportedDictionariesAndUploadsTheirFiles) {
  Device a;
  MemoryCloud cloud;
  // Seeding first puts the online dictionary in the catalogue, so the single row below also shows
  // that it is never published.
  a.store.loadCatalog();
  json record = importStarDict(a.store, "Czech");
  DictionarySyncAdapter adapter(a.store, cloud);

  auto changes = adapter.collect({});
  ASSERT_EQ(changes.rows.size(), 1u);  // the online dictionary is never synced
  const SyncRow& row = changes.rows[0];
  EXPECT_EQ(row.replicaId, "dictionary:" + record["files"]["ifo"].get<std::string>());
  EXPECT_EQ(row.fields["kind"], "stardict");
  EXPECT_EQ(row.fields["name"], "Czech");
  EXPECT_EQ(row.fields["blobHashes"], record["files"]);
  EXPECT_FALSE(row.fields.contains("lang"));
  // Three uploads: the `ifo`, `idx` and `dict` files.
  EXPECT_EQ(cloud.files.size(), 3u);
  EXPECT_EQ(a.store.get(record["id"].get<std::string>())->at("blobHashes"), record["files"]);

  // Nothing changed: nothing to write. A change of a field: one row.
  EXPECT_TRUE(adapter.collect(asStored(changes.rows)).rows.empty());
  // Changing only `enabled` makes rowFields differ from the stored row, so exactly that dictionary
  // is sent again.
  json stored = *a.store.get(record["id"].get<std::string>());
  stored["enabled"] = false;
  a.store.put(stored);
  auto again = adapter.collect(asStored(changes.rows));
  ASSERT_EQ(again.rows.size(), 1u);
  EXPECT_EQ(again.rows[0].fields["enabled"], false);

  // A removed dictionary's row is deleted.
  a.store.remove(record["id"].get<std::string>());
  // With the record gone, its stored row is no longer published and comes back as a deletion.
  auto gone = adapter.collect(asStored(changes.rows));
  ASSERT_EQ(gone.rows.size(), 1u);
  EXPECT_TRUE(gone.rows[0].deleted);
}

TEST(DictionarySync, UploadFailureSkipsTheDictionaryThisRound) {
  Device a;
  MemoryCloud cloud;
  cloud.failUploads = true;
  importStarDict(a.store, "Czech");
  DictionarySyncAdapter adapter(a.store, cloud);
  // The failed upload skips the dictionary, and with nothing stored there is no deletion either;
  // once uploads work, the same dictionary yields its row.
  EXPECT_TRUE(adapter.collect({}).rows.empty());
  cloud.failUploads = false;
  EXPECT_EQ(adapter.collect({}).rows.size(), 1u);
}

TEST(DictionarySync, AnotherDeviceLearnsTheDictionaryAndDownloadsItsFiles) {
  Device a, b;
  MemoryCloud cloud;
  importStarDict(a.store, "Czech");
  auto rows = DictionarySyncAdapter(a.store, cloud).collect({}).rows;

  DictionarySyncAdapter adapterB(b.store, cloud);
  adapterB.apply(rows);
  adapterB.apply(rows);  // a row for a dictionary already here is ignored
  // b was never seeded directly; apply seeded it, so the catalogue holds the online dictionary and
  // the synced one.
  auto catalogue = b.store.loadCatalog();
  ASSERT_EQ(catalogue.size(), 2u);
  json known = catalogue[1];
  EXPECT_EQ(known["name"], "Czech");
  EXPECT_FALSE(known.contains("files"));
  // 36 characters, the hyphenated text form of a UUID, which apply gives every new record.
  EXPECT_EQ(known["id"].get<std::string>().size(), 36u);

  // Known only by hashes, the row stays alive without uploading.
  auto fromB = adapterB.collect(asStored(rows));
  // b's record has `blobHashes` but no files, so it uploads nothing; its fields equal the stored
  // row, so nothing is sent and it is not deleted.
  EXPECT_TRUE(fromB.rows.empty());

  json ready = ensureDictionaryFiles(b.store, cloud, known);
  ASSERT_TRUE(ready.contains("files"));
  EXPECT_EQ(ready["files"], known["blobHashes"]);
  EXPECT_EQ(b.store.get(known["id"].get<std::string>())->at("files"), ready["files"]);
  // With local files present, a second call returns the record as it is.
  EXPECT_EQ(ensureDictionaryFiles(b.store, cloud, ready), ready);

  // A deleted row removes it.
  adapterB.apply({{rows[0].replicaId, json::object(), true}});
  // The deletion matches by primary hash; only the seeded online dictionary remains.
  ASSERT_EQ(b.store.list().size(), 1u);
  EXPECT_EQ(b.store.list()[0]["kind"], "web");
}

TEST(DictionarySync, UnusableRowsAndIncompleteDownloads) {
  Device b;
  MemoryCloud cloud;
  DictionarySyncAdapter adapter(b.store, cloud);
  const std::string h = sha256Hex("x");
  // All rows but one share the id built from h, so had any of the first four been stored, the last
  // would count as present and be skipped. The first four lack hashes, name only `idx`, lack a
  // kind, or carry another prefix.
  adapter.apply({
      {"dictionary:" + h, {{"kind", "stardict"}, {"name", "No hashes"}}, false},
      {"dictionary:" + h,
       {{"kind", "stardict"}, {"blobHashes", {{"idx", h}}}, {"name", "n"}},
       false},
      {"dictionary:" + h, {{"name", "No kind"}, {"blobHashes", {{"ifo", h}}}}, false},
      {"other:" + h, {{"kind", "stardict"}, {"name", "n"}, {"blobHashes", {{"ifo", h}}}}, false},
      {"dictionary:" + h,
       {{"kind", "mdict"},
        {"name", "Ok"},
        {"enabled", false},
        {"order", "x"},
        {"lang", "de"},
        {"blobHashes", {{"mdx", h}}}},
       false},
  });
  auto all = b.store.list();
  ASSERT_EQ(all.size(), 2u);  // the seeded online dictionary and one usable row
  std::vector<json> list = {all[1]};
  EXPECT_EQ(list[0]["name"], "Ok");
  EXPECT_EQ(list[0]["enabled"], false);
  // The non-numeric order "x" became 0.
  EXPECT_EQ(list[0]["order"], 0);
  EXPECT_EQ(list[0]["lang"], "de");

  // Not in the cloud, then a file whose bytes do not match its hash: unchanged.
  EXPECT_EQ(ensureDictionaryFiles(b.store, cloud, list[0]), list[0]);
  cloud.files[h] = bytesOf("not x");
  // Bytes stored under h whose hash is different are rejected.
  EXPECT_EQ(ensureDictionaryFiles(b.store, cloud, list[0]), list[0]);
  cloud.files[h] = bytesOf("x");
  // h is sha256Hex of "x", so these bytes pass the check; with no `mdd` hash, the optional file is
  // not needed.
  EXPECT_EQ(ensureDictionaryFiles(b.store, cloud, list[0])["mdict"]["mdx"], h);
}

}  // namespace
}  // namespace mirel::dict
