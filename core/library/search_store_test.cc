/*
 * Tests LibrarySearchStore over a Storage in a temporary folder: saving an index per book, reading
 * chunks and meta back, deleting one book, clearing everything, and reopening the same folder. The
 * helpers build a chunk with fixed location fields and a meta whose status follows its chunk
 * count.
 */
#include "core/library/search_store.h"

#include <gtest/gtest.h>

#include "core/storage/database.h"
#include "core/storage/test_util.h"

namespace mirel::library {
namespace {

StoredChunk chunk(const std::string& hash, const std::string& id, const std::u16string& text) {
  return {hash, id, text, text, "epubcfi(/6/2!/4/2/1:0)", 0, "Ch", 1};
}

IndexMeta meta(const std::string& hash, int count) {
  IndexMeta m;
  m.bookHash = hash;
  // A count of 0 gives kIndexEmpty, and any other count gives kIndexIndexed.
  m.status = count ? kIndexIndexed : kIndexEmpty;
  m.chunkCount = count;
  m.format = "EPUB";
  m.indexedAt = 7;
  return m;
}

class SearchStoreTest : public ::testing::Test {
 protected:
  testing::TempDir dir_;
  Storage storage_{dir_.path()};
  LibrarySearchStore store_{storage_};
};

// The hash "aab" starts with "aa", so resaving "aa" must drop only the chunks whose hash is
// exactly "aa": the two old "aa" chunks go and one new one comes in, while "aab" keeps its own.
TEST_F(SearchStoreTest, SaveIndexReplacesOneBooksChunksOnly) {
  store_.saveIndex(meta("aa", 2), {chunk("aa", "0:0:0", u"one"), chunk("aa", "0:0:9", u"two")});
  store_.saveIndex(meta("aab", 1), {chunk("aab", "0:0:0", u"other")});
  store_.saveIndex(meta("aa", 1), {chunk("aa", "1:0:0", u"new \u00e9t\u00e9")});
  auto chunks = store_.allChunks();
  ASSERT_EQ(chunks.size(), 2u);
  // The key is the book hash and the chunk id joined by a colon.
  EXPECT_EQ(chunks[0].key(), "aa:1:0:0");
  EXPECT_EQ(chunks[0].text, u"new \u00e9t\u00e9");
  EXPECT_EQ(chunks[0].cfi, "epubcfi(/6/2!/4/2/1:0)");
  EXPECT_EQ(chunks[0].chapterTitle, "Ch");
  EXPECT_EQ(chunks[1].bookHash, "aab");
  EXPECT_EQ(store_.bookChunks("aab").size(), 1u);
  EXPECT_EQ(store_.getMeta("aa")->chunkCount, 1);
  EXPECT_EQ(store_.allMeta().size(), 2u);
  EXPECT_TRUE(std::filesystem::exists(databaseFile(dir_.path(), kLibrarySearchDatabase)));
}

TEST_F(SearchStoreTest, DeleteBookAndClear) {
  store_.saveIndex(meta("aa", 1), {chunk("aa", "0:0:0", u"one")});
  IndexMeta failed = meta("bb", 0);
  failed.status = kIndexError;
  failed.error = kIndexNoFile;
  // An error meta is saved with no chunks at all.
  store_.saveIndex(failed, {});
  EXPECT_EQ(store_.getMeta("bb")->error, kIndexNoFile);
  store_.deleteBook("aa");
  EXPECT_FALSE(store_.getMeta("aa"));
  EXPECT_TRUE(store_.allChunks().empty());
  store_.clear();
  // clear() also removes "bb", which had meta but no chunks.
  EXPECT_TRUE(store_.allMeta().empty());
}

TEST_F(SearchStoreTest, KeepsIndexAcrossReopening) {
  store_.saveIndex(meta("aa", 1), {chunk("aa", "0:0:0", u"kept")});
  // A second Storage on the same folder must read what the first one wrote.
  Storage again(dir_.path());
  LibrarySearchStore reopened(again);
  ASSERT_EQ(reopened.allChunks().size(), 1u);
  EXPECT_EQ(reopened.allChunks()[0].text, u"kept");
}

}  // namespace
}  // namespace mirel::library
