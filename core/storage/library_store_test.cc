/*
 * Exercises LibraryStore on a fresh temporary folder per test. The tests cover the order of the
 * book list and deleted records, configurations keyed by book, byte-range reads of files, covers
 * and audio, blob removal when the last reference goes, the deleteBook cascade, prefix key
 * listing, streamed import, a damaged database file, and one change notification per mutating
 * call. The fixture builds its store with createWebLibraryStore, so nothing is opened until the
 * first call. The last test builds a LibraryStore directly so it can install a counting notifier
 * before any operation.
 */
#include "core/storage/library_store.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>

#include "core/error.h"
#include "core/storage/hash.h"
#include "core/storage/test_util.h"

namespace mirel {
namespace {

using nlohmann::json;

// Copies the characters of a text into Bytes, so stored contents and expected contents can both be
// written as literals.
Bytes bytesOf(std::string_view text) { return Bytes(text.begin(), text.end()); }

// Collects each record's "hash" in the order given, so a whole listBooks ordering can be checked
// with one vector comparison.
std::vector<std::string> hashesOf(const std::vector<json>& books) {
  std::vector<std::string> out;
  for (const auto& book : books) out.push_back(book["hash"]);
  return out;
}

// `dir` is declared before `lib`, and members initialize in declaration order, so the temporary
// folder exists when the store is created from its path.
class LibraryStoreTest : public ::testing::Test {
 protected:
  testing::TempDir dir;
  std::unique_ptr<LibraryStore> lib = createWebLibraryStore(dir.path());
};

// Expected order: b (300) comes first. c and d both have 200, and c's titleSort "Aardvark" sorts
// before d's title "Delta". Then a (100) and f (50). e is left out of the list for its deletedAt,
// yet getBook still returns it. f is listed, so a null deletedAt does not mark a book deleted.
TEST_F(LibraryStoreTest, ListBooksSkipsDeletedAndSortsNewestFirst) {
  lib->putBook({{"hash", "a"}, {"title", "Alpha"}, {"updatedAt", 100}});
  lib->putBook({{"hash", "b"}, {"title", "Beta"}, {"updatedAt", 300}});
  lib->putBook({{"hash", "c"}, {"title", "Zeta"}, {"titleSort", "Aardvark"}, {"updatedAt", 200}});
  lib->putBook({{"hash", "d"}, {"title", "Delta"}, {"updatedAt", 200}});
  lib->putBook({{"hash", "e"}, {"title", "Gone"}, {"updatedAt", 999}, {"deletedAt", 5}});
  lib->putBook(
      {{"hash", "f"}, {"title", "Null tombstone"}, {"updatedAt", 50}, {"deletedAt", nullptr}});
  EXPECT_EQ(hashesOf(lib->listBooks()), (std::vector<std::string>{"b", "c", "d", "a", "f"}));
  EXPECT_EQ((*lib->getBook("e"))["title"], "Gone");
  EXPECT_FALSE(lib->getBook("zz"));
}

TEST_F(LibraryStoreTest, ConfigsByBookHash) {
  lib->putConfig({{"bookHash", "a"}, {"location", "epubcfi(/6/2)"}});
  lib->putConfig({{"bookHash", "a"}, {"location", "epubcfi(/6/4)"}});
  // The second putConfig for "a" replaces the first rather than adding a record, because
  // configurations are keyed by bookHash.
  EXPECT_EQ(lib->listConfigs().size(), 1u);
  EXPECT_EQ((*lib->getConfig("a"))["location"], "epubcfi(/6/4)");
  // Two screens saving different fields keep both.
  lib->updateConfig("a", {{"note", "n"}});
  auto merged = lib->updateConfig("a", {{"location", "epubcfi(/6/8)"}});
  EXPECT_EQ(merged["note"], "n");
  EXPECT_EQ((*lib->getConfig("a"))["location"], "epubcfi(/6/8)");
  // For a book with no configuration, the result is the patch with bookHash added.
  EXPECT_EQ(lib->updateConfig("new", {{"zoom", 2}}),
            (nlohmann::json{{"zoom", 2}, {"bookHash", "new"}}));
  // A patch that is not an object is refused with an Error rather than merged.
  EXPECT_THROW(lib->updateConfig("a", nlohmann::json::array()), Error);
}

TEST_F(LibraryStoreTest, FilesCoversAndRanges) {
  const Bytes book = bytesOf("PK\x03\x04 the book's bytes");
  FileInfo info = lib->putBookFile("h1", book, "application/epub+zip");
  EXPECT_EQ(info.sha256, hashBlob(book));
  EXPECT_EQ(info.size, book.size());
  auto whole = lib->getBookFile("h1");
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole->bytes, book);
  EXPECT_EQ(whole->info.type, "application/epub+zip");
  // The range is offset 4, length 5. Bytes 0 to 3 are the "PK" signature, so bytes 4 to 8 are "
  // the ". The result reports offset 4, and info.size is still the whole file's size.
  auto part = lib->getBookFile("h1", {4, 5});
  ASSERT_TRUE(part);
  EXPECT_EQ(part->bytes, bytesOf(" the "));
  EXPECT_EQ(part->offset, 4u);
  EXPECT_EQ(part->info.size, book.size());

  lib->putBookCover("h1", bytesOf("cover"), "image/png");
  EXPECT_EQ(lib->getBookCover("h1")->bytes, bytesOf("cover"));
  lib->putAudioFile("h1", 3, bytesOf("mp3"), "audio/mpeg");
  EXPECT_EQ(lib->getAudioFile("h1", 3)->bytes, bytesOf("mp3"));
  // putAudioFile stores under the "audio:" + hash + ":" + index key, so the generic fileInfo
  // reaches the same record by that text.
  EXPECT_EQ(lib->fileInfo("audio:h1:3")->type, "audio/mpeg");
  EXPECT_FALSE(lib->getBookFile("missing"));
  EXPECT_FALSE(lib->getAudioFile("h1", 4));

  // The stored file itself, for readers that read a file in pieces.
  auto path = lib->bookFilePath("h1");
  ASSERT_TRUE(path);
  // Reads the stored blob straight from disk, which shows that the path names a complete copy of
  // the book's bytes.
  std::ifstream in(*path, std::ios::binary);
  EXPECT_EQ(Bytes(std::istreambuf_iterator<char>(in), {}), book);
  EXPECT_FALSE(lib->bookFilePath("missing"));
}

// Identical bytes put under two keys share one content-addressed blob. Deleting one key leaves it
// for the other. Replacing ep2's content drops the blob's last reference, so it is removed, and
// deleting ep2 then removes the new blob as well.
TEST_F(LibraryStoreTest, ReplacingOrDeletingFreesBlobsNoLongerReferred) {
  const Bytes shared = bytesOf("same bytes under two keys");
  lib->putCachedAudio("podcache:ep1", shared);
  lib->putCachedAudio("podcache:ep2", shared);
  // A second BlobStore on the same root only inspects which blobs are present on disk.
  BlobStore blobs(blobRoot(dir.path()));
  const std::string hash = hashBlob(shared);
  lib->deleteCachedAudio("podcache:ep1");
  EXPECT_TRUE(blobs.contains(hash));  // still referred to by ep2
  EXPECT_EQ(lib->getCachedAudio("podcache:ep2")->bytes, shared);
  lib->putCachedAudio("podcache:ep2", bytesOf("new content"));
  EXPECT_FALSE(blobs.contains(hash));
  lib->deleteCachedAudio("podcache:ep2");
  EXPECT_FALSE(blobs.contains(hashBlob(bytesOf("new content"))));
}

TEST_F(LibraryStoreTest, DeleteBookCascadeStopsAtTheColon) {
  const std::string h = "abc";
  // "abcd" starts with "abc", so only the colon that follows the hash in the cascade's prefixes
  // keeps the longer book's keys out of the deletion.
  const std::string longer = "abcd";  // begins with the same characters
  for (const auto& hash : {h, longer}) {
    lib->putBook({{"hash", hash}, {"updatedAt", 1}});
    lib->putConfig({{"bookHash", hash}});
    lib->putBookFile(hash, bytesOf("book " + hash));
    lib->putBookCover(hash, bytesOf("cover " + hash));
    // Index 10 checks that multi-digit indices fall inside the hash + ":" prefix as well.
    for (int i : {0, 1, 10}) {
      lib->putAudioFile(hash, i, bytesOf("audio " + hash + std::to_string(i)));
      lib->putCachedAudio("audiocache:" + hash + ":" + std::to_string(i),
                          bytesOf("cache " + hash + std::to_string(i)));
    }
  }
  lib->putCachedAudio("podcache:" + h, bytesOf("episode"));
  // A key with no colon after the hash lies outside the "audio:" + hash + ":" range, so it must
  // survive.
  lib->putCachedAudio("audio:" + h, bytesOf("no colon after the hash"));

  lib->deleteBook(h);

  EXPECT_FALSE(lib->getBook(h));
  EXPECT_FALSE(lib->getConfig(h));
  EXPECT_FALSE(lib->getBookFile(h));
  EXPECT_FALSE(lib->getBookCover(h));
  EXPECT_TRUE(lib->cachedAudioKeys("audio:" + h + ":").empty());
  EXPECT_TRUE(lib->cachedAudioKeys("audiocache:" + h + ":").empty());
  // Untouched: the other book, podcast episodes, keys without the colon.
  EXPECT_TRUE(lib->getBook(longer));
  EXPECT_TRUE(lib->getBookFile(longer));
  EXPECT_EQ(lib->cachedAudioKeys("audio:" + longer + ":").size(), 3u);
  EXPECT_EQ(lib->cachedAudioKeys("audiocache:" + longer + ":").size(), 3u);
  EXPECT_TRUE(lib->getCachedAudio("podcache:" + h));
  EXPECT_TRUE(lib->getCachedAudio("audio:" + h));
  // The deleted book's stored files are gone from disk.
  BlobStore blobs(blobRoot(dir.path()));
  EXPECT_FALSE(blobs.contains(hashBlob(bytesOf("book " + h))));
  EXPECT_FALSE(blobs.contains(hashBlob(bytesOf("audio " + h + "10"))));
  // The other book's blob stays, because its records still refer to it.
  EXPECT_TRUE(blobs.contains(hashBlob(bytesOf("audio " + longer + "10"))));
}

// Keys come back in key order ("…:1" before "…:12"). "audiocache:hh:0" and "audiocache:h" do not
// start with "audiocache:h:". "audio:h:0" does not start with "audiocache:".
TEST_F(LibraryStoreTest, CachedAudioKeysListsOneBookOnly) {
  for (const std::string key : {"audiocache:h:0", "audiocache:h:1", "audiocache:h:12",
                                "audiocache:hh:0", "audiocache:h", "audio:h:0"}) {
    lib->putCachedAudio(key, bytesOf(key));
  }
  EXPECT_EQ(lib->cachedAudioKeys("audiocache:h:"),
            (std::vector<std::string>{"audiocache:h:0", "audiocache:h:1", "audiocache:h:12"}));
  lib->clearCachedAudio("audiocache:h:");
  EXPECT_TRUE(lib->cachedAudioKeys("audiocache:h:").empty());
  // The two left are "audiocache:hh:0" and "audiocache:h", which were outside the cleared range.
  EXPECT_EQ(lib->cachedAudioKeys("audiocache:").size(), 2u);
}

// The source is 2 MiB + 5 bytes with a single 'y' at 12345. The range at offset 12340, length 10,
// covers 12340 to 12349, so 'y' is its sixth byte. The returned sha256 is the hash of the content,
// not the "bighash" key.
TEST_F(LibraryStoreTest, PutFileFromDiskStreams) {
  std::string big(2 * 1024 * 1024 + 5, 'x');
  big[12345] = 'y';
  testing::writeAll(dir.path() / "source.bin", big);
  FileInfo info = lib->putFileFrom("bighash", dir.path() / "source.bin", "application/pdf");
  EXPECT_EQ(info.sha256, sha256Hex(big));
  auto part = lib->getFile("bighash", {12340, 10});
  ASSERT_TRUE(part);
  EXPECT_EQ(std::string(part->bytes.begin(), part->bytes.end()), "xxxxxyxxxx");
}

// Text is written where the database file goes before the first operation. The loop checks that
// the second call fails with the same code as the first.
TEST_F(LibraryStoreTest, FailedOpenFailsEveryLaterOperation) {
  testing::writeAll(dir.path() / "mirel.sqlite", "not a database at all, just text");
  for (int i = 0; i < 2; ++i) {
    try {
      lib->listBooks();
      FAIL();
    } catch (const Error& error) {
      EXPECT_EQ(error.code(), "database_damaged");
    }
  }
}

}  // namespace
}  // namespace mirel

namespace mirel {
namespace {

// Cases run in order against one store and build on each other: putBook creates "h" before its
// files are stored, deleteCachedAudio removes the key the previous case put, and deleteBook runs
// once "h" has a record, configuration, file and cover.
TEST(LibraryStoreChanges, EveryChangeNotifiesAndReadsDoNot) {
  testing::TempDir dir;
  LibraryStore lib(dir.path());
  int changes = 0;
  lib.setChangeNotifier([&changes] { ++changes; });
  const Bytes data = {'x', 'y'};
  struct Case {
    const char* what;
    std::function<void()> run;
    int expected;  // notifications
  };
  const std::vector<Case> cases = {
      {"putBook",
       [&] {
         lib.putBook({{"hash", "h"}, {"title", "T"}});
       },
       1},
      {"putConfig",
       [&] {
         lib.putConfig({{"bookHash", "h"}});
       },
       1},
      {"putBookFile", [&] { lib.putBookFile("h", data); }, 1},
      {"putBookCover", [&] { lib.putBookCover("h", data); }, 1},
      {"putAudioFile", [&] { lib.putAudioFile("h", 0, data); }, 1},
      {"putCachedAudio", [&] { lib.putCachedAudio("audiocache:h:0", data); }, 1},
      {"deleteCachedAudio", [&] { lib.deleteCachedAudio("audiocache:h:0"); }, 1},
      {"clearCachedAudio", [&] { lib.clearCachedAudio("audiocache:h:"); }, 1},
      {"putFile", [&] { lib.putFile("podcache:e", data); }, 1},
      {"deleteBook", [&] { lib.deleteBook("h"); }, 1},
      {"reads",
       [&] {
         lib.listBooks();
         lib.getBook("h");
         lib.listConfigs();
         lib.getBookFile("h");
         lib.cachedAudioKeys("audio:");
         lib.fileInfo("podcache:e");
       },
       0},
  };
  for (const auto& c : cases) {
    // The counter is reset before each case, so each expectation counts only that case's calls.
    changes = 0;
    c.run();
    EXPECT_EQ(changes, c.expected) << c.what;
  }
}

}  // namespace
}  // namespace mirel
