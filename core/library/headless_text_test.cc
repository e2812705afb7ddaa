/*
 * Checks chapterTitleFor's depth-first, fragment-blind lookup. It then indexes real fixture books
 * end to end with headlessBookOpener, expecting every chunk to carry an EPUB CFI and the indexed
 * text to be found again by the library search.
 */
#include "core/library/headless_text.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "core/library/fts.h"
#include "core/storage/test_util.h"

namespace mirel::library {
namespace {

Bytes fixture(const std::string& name) {
  std::ifstream in(std::filesystem::path(MIREL_SOURCE_DIR) / "testdata" / "books" / name,
                   std::ios::binary);
  // A missing fixture yields empty bytes, which the test rejects before indexing.
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(ChapterTitleFor, FirstEntryDepthFirstIgnoringFragments) {
  std::vector<books::TocItem> toc = {
      {"Part", "", {{"One", "a.xhtml#x", {}}, {"Again", "a.xhtml", {}}}},
      {"Two", "b.xhtml", {}},
  };
  // "Part" has no href and is skipped. "One" matches once its fragment is dropped, and it comes
  // before "Again" depth first.
  EXPECT_EQ(chapterTitleFor(toc, "a.xhtml"), "One");
  EXPECT_EQ(chapterTitleFor(toc, "b.xhtml"), "Two");
  EXPECT_FALSE(chapterTitleFor(toc, "c.xhtml"));
}

class HeadlessIndexTest : public ::testing::TestWithParam<std::pair<const char*, const char*>> {};

TEST_P(HeadlessIndexTest, IndexesARealBookWithLocations) {
  auto [file, format] = GetParam();
  testing::TempDir dir;
  Storage storage(dir.path());
  Bytes bytes = fixture(file);
  ASSERT_FALSE(bytes.empty()) << file;
  storage.library().putBook({{"hash", "h"}, {"format", format}, {"title", file}});
  storage.library().putBookFile("h", bytes);
  auto out =
      indexBook(*storage.library().getBook("h"), storage.library(), headlessBookOpener(), {}, 1);
  ASSERT_TRUE(out);
  EXPECT_EQ(out->meta.status, kIndexIndexed) << out->meta.error.value_or("");
  ASSERT_FALSE(out->chunks.empty());
  int located = 0;
  for (const auto& c : out->chunks) {
    // rfind with position 0 is a prefix test on the CFI.
    if (c.cfi && c.cfi->rfind("epubcfi(/6/", 0) == 0) ++located;
  }
  EXPECT_EQ(located, static_cast<int>(out->chunks.size()));

  // What was indexed can be found again by one of its own words.
  std::vector<SearchableChunk> chunks;
  for (const auto& c : out->chunks) chunks.push_back(searchable(c));
  auto index = buildLibrarySearchIndex(chunks);
  // This is the first BM25 token of the first chunk's body, tokenized with language "und".
  auto firstWord = bm25Tokens(out->chunks.front().body, "und").front();
  EXPECT_FALSE(searchLibrary(index, firstWord).empty());
}

// The FB2 case is held to the same "epubcfi(/6/" prefix as the two EPUB cases.
INSTANTIATE_TEST_SUITE_P(Fixtures, HeadlessIndexTest,
                         ::testing::Values(std::pair{"story-epub3.epub", "EPUB"},
                                           std::pair{"story-epub2.epub", "EPUB"},
                                           std::pair{"story.fb2", "FB2"}));

}  // namespace
}  // namespace mirel::library
