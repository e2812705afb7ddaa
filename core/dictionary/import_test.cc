/*
 * Tests for importing dictionaries, mostly from files on disk: the order and totals of the
 * progress phases, abandoning or failing an import at every phase boundary, the key index that
 * re-imports of the same files share, rewriting DictZip data with long chunks into short ones, and
 * the commands that expose a running import's progress under its id. The fixture writes one large
 * StarDict dictionary into a source directory and imports it into a separate data directory, so
 * anything left under "dictionaries" comes from the import alone.
 */
#include "core/dictionary/import.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/dictionary/dictionary_commands.h"
#include "core/dictionary/dictionary_store.h"
#include "core/dictionary/dictzip.h"
#include "core/dictionary/stardict.h"
#include "core/dictionary/test_support.h"
#include "core/storage/storage.h"

namespace mirel::dict {
namespace {

using dictionary::testing::bytesOf;
using dictionary::testing::dictZip;
using dictionary::testing::gunzip;
using dictionary::testing::makeStarDict;
using dictionary::testing::TempDir;
using nlohmann::json;

// Every regular file under `dir` (none when it does not exist).
std::vector<std::filesystem::path> filesUnder(const std::filesystem::path& dir) {
  // Returns an empty list rather than throwing when the directory was never created, which is the
  // normal state after an import that stored nothing.
  std::vector<std::filesystem::path> out;
  if (!std::filesystem::exists(dir)) return out;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir)) {
    if (e.is_regular_file()) out.push_back(e.path());
  }
  return out;
}

class ImportFromPathsTest : public ::testing::Test {
 protected:
  ImportFromPathsTest() {
    std::vector<std::pair<std::string, std::string>> entries;
    // 20000 entries make the data and index large enough that each phase reports several times,
    // and the non-ASCII key "ČD" is one more entry in the index.
    for (int i = 0; i < 20000; ++i) entries.push_back({"word" + std::to_string(i), "body"});
    entries.push_back({"ČD", "Czech Railways"});
    auto f = makeStarDict(entries, "sametypesequence=m\n", "Big");
    idxSize_ = f.idx.size();
    // Chunk length 58315 counts as long, so this import always goes through "compressing"; the
    // test below that uses 4096 is not rewritten.
    paths_ = {write("big.ifo", bytesOf(f.ifo)), write("big.idx", f.idx),
              write("big.dict.dz", dictZip(f.dict, 58315))};
    dictSize_ = f.dict.size();
  }

  std::filesystem::path write(const std::string& name, const Bytes& bytes) {
    const auto path = source_.path() / name;
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    return path;
  }

  std::uint64_t selectedBytes() const {
    std::uint64_t n = 0;
    for (const auto& p : paths_) n += std::filesystem::file_size(p);
    return n;
  }

  std::filesystem::path dictionaries() const { return data_.path() / "dictionaries"; }

  void expectNothingLeft() {
    // The message naming the first leftover file is streamed only when the expectation fails, so
    // front() is not reached on an empty list.
    EXPECT_TRUE(filesUnder(dictionaries()).empty()) << filesUnder(dictionaries()).front().string();
    // Any record still in the catalogue must be of kind "web", so none from the import was kept.
    for (const json& r : store_.loadCatalog()) EXPECT_EQ(r["kind"], "web");
  }

  TempDir source_;
  TempDir data_;
  Storage storage_{data_.path()};
  DictionaryStore store_{storage_};
  std::vector<std::filesystem::path> paths_;
  std::uint64_t idxSize_ = 0;
  std::uint64_t dictSize_ = 0;
};

TEST_F(ImportFromPathsTest, ReportsCopyingCompressingThenIndexingAndKeepsTheKeyIndex) {
  std::vector<ImportProgress> seen;
  json record =
      importDictionaryFiles(store_, paths_, [&](const ImportProgress& p) { seen.push_back(p); });
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.front().phase, "copying");
  EXPECT_EQ(seen.front().done, 0u);
  const std::vector<std::string> phases = {"copying", "compressing", "indexing"};
  const std::map<std::string, std::uint64_t> totals = {
      {"copying", selectedBytes()}, {"compressing", dictSize_}, {"indexing", idxSize_}};
  std::map<std::string, int> reports;
  std::size_t phase = 0;
  std::uint64_t lastDone = 0;
  for (const ImportProgress& p : seen) {
    // A phase change is only allowed to the next phase in the list, and only once the previous
    // report has reached that phase's total.
    if (p.phase != phases[phase]) {
      // The report just before the current one is the last of the finishing phase; the first
      // report is always "copying", so this index never falls below zero.
      EXPECT_EQ(seen[&p - seen.data() - 1].done, totals.at(phases[phase])) << "finished " << phase;
      ++phase;
      ASSERT_LT(phase, phases.size());
      EXPECT_EQ(p.phase, phases[phase]);
      lastDone = 0;
    }
    // Within a phase, done never goes backwards; lastDone is reset to 0 when a new phase begins.
    EXPECT_GE(p.done, lastDone);
    EXPECT_EQ(p.total, totals.at(p.phase));
    lastDone = p.done;
    ++reports[p.phase];
  }
  // Index 2 means the last report belonged to "indexing".
  EXPECT_EQ(phase, 2u);
  EXPECT_EQ(seen.back().done, idxSize_);
  // More than the first and last report: big data shows it moving.
  EXPECT_GT(reports["compressing"], 2);
  EXPECT_GT(reports["indexing"], 2);

  EXPECT_EQ(record["name"], "Big");
  // The key index is found by the ".idx" content hash that the record lists.
  EXPECT_TRUE(
      std::filesystem::exists(store_.keyIndexFile(record["files"]["idx"].get<std::string>())));
}

TEST_F(ImportFromPathsTest, AbandonedImportLeavesNothingBehind) {
  struct Case {
    std::string phase;
    bool atEnd;  // abandon on the phase's last report rather than its first
  };
  // Each phase is abandoned both on its first report (done 0) and on its last (done equal to
  // total), so leftovers are checked at every boundary, including the end of indexing.
  for (const Case& c : std::vector<Case>{{"copying", false},
                                         {"copying", true},
                                         {"compressing", false},
                                         {"compressing", true},
                                         {"indexing", false},
                                         {"indexing", true}}) {
    EXPECT_THROW(importDictionaryFiles(store_, paths_,
                                       [&](const ImportProgress& p) {
                                         if (p.phase != c.phase) return;
                                         if (c.atEnd ? p.done == p.total : p.done == 0) {
                                           throw std::runtime_error("abandoned");
                                         }
                                       }),
                 std::runtime_error)
        << c.phase << " " << c.atEnd;
    // The same store is reused for every case, so each case must also clean up after the one
    // before.
    expectNothingLeft();
  }
}

TEST_F(ImportFromPathsTest, FailedImportLeavesNothingBehind) {
  // An .mdx that is not an MDict file: refused after nothing was stored.
  const auto bad = write("bad.mdx", bytesOf(std::string("\0\0\0\4abcd\0\0\0\0", 12)));
  // The ".mdx" makes the selection an MDict import, which the header probe refuses.
  EXPECT_THROW(importDictionaryFiles(store_, {bad, paths_[0]}), Error);
  expectNothingLeft();
  // A missing file among the selection.
  EXPECT_THROW(importDictionaryFiles(store_, {paths_[0], paths_[1], source_.path() / "gone.dz"}),
               Error);
  expectNothingLeft();
}

TEST_F(ImportFromPathsTest, ReimportingTheSameFilesKeepsTheSharedKeyIndex) {
  json first = importDictionaryFiles(store_, paths_);
  const auto keys = store_.keyIndexFile(first["files"]["idx"].get<std::string>());
  // The key index is shared by imports of the same ".idx" content, so an abandoned second import
  // must not remove the first one's file.
  ASSERT_TRUE(std::filesystem::exists(keys));
  EXPECT_THROW(importDictionaryFiles(store_, paths_,
                                     [](const ImportProgress& p) {
                                       // Throwing once copying is complete abandons the second
                                       // import after its files reached the store but before its
                                       // own indexing.
                                       if (p.phase == "copying" && p.done == p.total) {
                                         throw std::runtime_error("abandoned");
                                       }
                                     }),
               std::runtime_error);
  EXPECT_TRUE(std::filesystem::exists(keys));
}

// Data with long chunks, or plain and large, is stored in short chunks; the
// rest as selected. Either way every entry reads as before.
TEST(ImportShortChunks, StoresLongChunkedOrLargePlainDataInShortChunksWithTheSameEntries) {
  struct Case {
    std::string name;
    int entries;
    std::size_t bodyLength;
    int chunkLength;  // 0: plain data
    bool rewritten;
  };
  // Worked sizes: 90 bodies of at least 100000 bytes give about 9000000 bytes of plain data, over
  // 8 MiB (8388608), so it is rewritten; 3000 bodies of about 40 bytes stay far below it.
  for (const Case& c : std::vector<Case>{{"dictzip, long chunks", 3000, 40, 58315, true},
                                         {"dictzip, short chunks", 3000, 40, 4096, false},
                                         {"plain, small", 3000, 40, 0, false},
                                         {"plain, over 8 MiB", 90, 100'000, 0, true}}) {
    SCOPED_TRACE(c.name);
    std::vector<std::pair<std::string, std::string>> entries;
    for (int i = 0; i < c.entries; ++i) {
      std::string body = "définition " + std::to_string(i) + ":";
      while (body.size() < c.bodyLength) body += " sens " + std::to_string(body.size() * i % 997);
      entries.push_back({"mot" + std::to_string(i), body});
    }
    const auto f = makeStarDict(entries, "sametypesequence=m\n", "Chunks");
    // A chunk length of 0 stands for plain, uncompressed data.
    const Bytes selected = c.chunkLength ? dictZip(f.dict, c.chunkLength) : f.dict;
    TempDir source, data;
    std::vector<std::filesystem::path> paths;
    for (const auto& [name, bytes] : std::vector<std::pair<std::string, Bytes>>{
             {"c.ifo", bytesOf(f.ifo)}, {"c.idx", f.idx}, {"c.dict.dz", selected}}) {
      paths.push_back(source.path() / name);
      std::ofstream(paths.back(), std::ios::binary)
          .write(reinterpret_cast<const char*>(bytes.data()),
                 static_cast<std::streamsize>(bytes.size()));
    }
    Storage storage(data.path());
    DictionaryStore store(storage);
    bool compressing = false;
    const json record = importDictionaryFiles(
        store, paths, [&](const ImportProgress& p) { compressing |= p.phase == "compressing"; });
    EXPECT_EQ(compressing, c.rewritten);

    const std::string hash = record["files"]["dict"].get<std::string>();
    const Bytes stored = store.readFile(hash);
    if (c.rewritten) {
      EXPECT_EQ(gunzip(stored), f.dict);
      // Rewritten data decompresses to the same bytes and now has the short chunk length 4096.
      EXPECT_EQ(DictZipReader(memorySource(stored)).chunkLength(), 4096u);
    } else {
      EXPECT_EQ(stored, selected);
    }
    // Nothing but the stored files and the key index remains.
    std::size_t files = 0;
    for (const auto& e :
         std::filesystem::recursive_directory_iterator(data.path() / "dictionaries")) {
      if (e.is_regular_file()) ++files;
    }
    // Four files: the three stored files and the key index.
    EXPECT_EQ(files, 4u);

    StarDictFiles opened;
    opened.ifo = bytesOf(f.ifo);
    opened.idx = f.idx;
    // Only the data comes from the store; the ".ifo" and ".idx" are the generated ones, so any
    // change in the entries would come from the rewritten data.
    opened.dict = store.fileSource(hash);
    const auto dict = openStarDict(std::move(opened));
    int same = 0;
    for (const auto& [word, body] : entries) {
      const auto matches = dict->lookup(word);
      // An entry counts only when its word gives exactly one match and that match has the original
      // body.
      same += matches.size() == 1 && matches[0].body == body;
    }
    EXPECT_EQ(same, c.entries);
  }
}

// Data that turns out damaged while it is rewritten is stored as selected:
// its look-ups fail later as they would have anyway.
TEST(ImportShortChunks, DamagedDataIsStoredAsSelected) {
  std::vector<std::pair<std::string, std::string>> entries;
  for (int i = 0; i < 8000; ++i) {
    entries.push_back({"mot" + std::to_string(i),
                       "sens numéro " + std::to_string(i * 7919 % 10007) + " de l’entrée"});
  }
  const auto f = makeStarDict(entries);
  Bytes selected = dictZip(f.dict, 58315);
  // The data must be longer than one chunk for a second chunk to exist.
  ASSERT_GT(f.dict.size(), 58315u);  // the damage is in the second chunk, past the first check
  const std::size_t secondChunk =
      12 + (selected[10] | (selected[11] << 8)) + 10 + (selected[22] | (selected[23] << 8));
  for (std::size_t i = secondChunk; i < secondChunk + 16; ++i) selected[i] = 0xFF;
  TempDir data;
  Storage storage(data.path());
  DictionaryStore store(storage);
  std::vector<std::string> phases;
  const json record = importDictionary(
      store, {{"d.ifo", bytesOf(f.ifo)}, {"d.idx", f.idx}, {"d.dict.dz", selected}},
      [&](const ImportProgress& p) {
        if (phases.empty() || phases.back() != p.phase) phases.push_back(p.phase);
      });
  // "compressing" still runs and reports before the damage is found, and indexing follows as
  // usual.
  EXPECT_EQ(phases, (std::vector<std::string>{"copying", "compressing", "indexing"}));
  // The stored data is byte for byte the damaged selection, not a partial rewrite.
  EXPECT_EQ(store.readFile(record["files"]["dict"].get<std::string>()), selected);
}

TEST(ImportProgressCommand, RunningImportIsVisibleUnderItsIdAndForgottenAfterwards) {
  TempDir source, data;
  auto f = makeStarDict({{"run", "běžet"}}, "sametypesequence=m\n", "Small");
  std::vector<std::string> paths;
  for (const auto& [name, bytes] : std::vector<std::pair<std::string, Bytes>>{
           {"s.ifo", bytesOf(f.ifo)}, {"s.idx", f.idx}, {"s.dict.dz", dictZip(f.dict, 64)}}) {
    std::ofstream(source.path() / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    paths.push_back((source.path() / name).string());
  }
  Storage storage(data.path());
  CommandRegistry registry;
  std::vector<json> whileRunning;
  registerDictionaryCommands(
      registry, storage,
      {nullptr, [&] {
         whileRunning.push_back(
             registry.run("dictionary.importProgress", CommandInput{{{"importId", "imp-1"}}, {}})
                 .json);
       }});
  registry.run("dictionary.importFiles",
               CommandInput{{{"paths", paths}, {"importId", "imp-1"}}, {}});
  ASSERT_GE(whileRunning.size(), 2u);
  EXPECT_EQ(whileRunning.front()["importId"], "imp-1");
  EXPECT_EQ(whileRunning.front()["phase"], "copying");
  EXPECT_EQ(whileRunning.back()["phase"], "indexing");
  // The last snapshot is taken when indexing is complete, with done and total both equal to the
  // ".idx" size.
  EXPECT_EQ(whileRunning.back()["done"], f.idx.size());
  EXPECT_EQ(whileRunning.back()["total"], f.idx.size());
  // After importFiles returns, the id has no progress left.
  EXPECT_TRUE(registry.run("dictionary.importProgress", CommandInput{{{"importId", "imp-1"}}, {}})
                  .json.is_null());

  // Without an id nothing is reported, and a failed import forgets its id too.
  whileRunning.clear();
  registry.run("dictionary.importFiles", CommandInput{{{"paths", paths}}, {}});
  EXPECT_TRUE(whileRunning.empty());
  EXPECT_THROW(registry.run("dictionary.importFiles",
                            CommandInput{{{"paths", {paths[0]}}, {"importId", "imp-2"}}, {}}),
               Error);
  EXPECT_TRUE(registry.run("dictionary.importProgress", CommandInput{{{"importId", "imp-2"}}, {}})
                  .json.is_null());
}

}  // namespace
}  // namespace mirel::dict
