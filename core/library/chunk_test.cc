/*
 * Tests chunkSection on texts of exactly known length built by the helpers, with the default
 * options: target 500, overlap 50, minimum 100 and 1500 characters per page. The cases trace
 * packing, the merging of a short tail, the overlap prefix, word and code-point cuts, page
 * estimates across sections and blocks, and empty input.
 */
#include "core/library/chunk.h"

#include <gtest/gtest.h>

#include "core/lang/text.h"

namespace mirel::library {
namespace {

using lang::toUtf16;
using lang::toUtf8;

// "A" followed by 97 "b" and a full stop: a 99-character sentence.
std::u16string sentence() { return u"A" + std::u16string(97, u'b') + u"."; }

// n sentences joined by single spaces are 100n - 1 units long; 5 give 499 and 7 give 699.
std::u16string sentences(int n) {
  std::u16string out;
  for (int i = 0; i < n; ++i) out += (i ? u" " : u"") + sentence();
  return out;
}

// "Word", then n - 1 times " word", then ".": 4 + 5(n - 1) + 1 = 5n units.
std::u16string words(int n) {
  std::u16string out = u"Word";
  for (int i = 1; i < n; ++i) out += u" word";
  return out + u".";
}

// The two spaces between the sentences collapse to one because pieces are joined by single spaces.
// `end` 12 is the end of the first sentence only.
TEST(ChunkSection, ShortBlockIsOneChunk) {
  auto chunks = chunkSection(3, {u"Hello world.  Second sentence."}, "en");
  ASSERT_EQ(chunks.size(), 1u);
  const auto& c = chunks[0];
  EXPECT_EQ(c.id, "3:0:0");
  EXPECT_EQ(c.sectionIndex, 3);
  EXPECT_EQ(c.start, 0);
  EXPECT_EQ(c.end, 12);
  EXPECT_EQ(toUtf8(c.body), "Hello world. Second sentence.");  // joined by single spaces
  EXPECT_EQ(c.text, c.body);
  EXPECT_EQ(c.page, 1);
  EXPECT_FALSE(c.chapterTitle);
}

// The sixth sentence would make 599 > 500, so it starts a draft of 99 units. That is under the
// minimum of 100, so it is merged back; `end` stays at 99, the end of the first piece.
TEST(ChunkSection, ShortLastChunkJoinsThePreviousOne) {
  auto chunks = chunkSection(0, {sentences(6)}, "en");  // 5 fit in 500, the 6th is 99 long
  ASSERT_EQ(chunks.size(), 1u);
  EXPECT_EQ(chunks[0].body, sentences(6));
  EXPECT_EQ(chunks[0].end, 99);
}

// Five sentences fill 499 units. The remaining two form 199 ≥ 100 units and stay separate,
// starting at 500, just past the joining space.
TEST(ChunkSection, LaterChunksCarryAnOverlapFromTheChunkBefore) {
  auto chunks = chunkSection(0, {sentences(7)}, "en");
  ASSERT_EQ(chunks.size(), 2u);
  EXPECT_EQ(chunks[0].body, sentences(5));
  EXPECT_EQ(chunks[1].id, "0:0:500");
  EXPECT_EQ(chunks[1].start, 500);
  EXPECT_EQ(chunks[1].body, sentences(2));
  // The previous body ends in 49 "b" and "." with no space: all 50 are kept.
  EXPECT_EQ(chunks[1].text, std::u16string(49, u'b') + u". " + sentences(2));
}

// 495 + 1 + 150 > 500, so the second text opens its own draft.
TEST(ChunkSection, OverlapStartsAfterTheFirstSpace) {
  std::u16string first = words(99);   // 99 words, 495 characters
  std::u16string second = words(30);  // 150 characters
  auto chunks = chunkSection(0, {first + u" " + second}, "en");
  ASSERT_EQ(chunks.size(), 2u);
  EXPECT_EQ(chunks[1].body, second);
  // The overlap drops whatever precedes the first space of the last 50 characters.
  std::u16string tail = first.substr(first.size() - 50);
  EXPECT_EQ(chunks[1].text, tail.substr(tail.find(u' ') + 1) + u" " + second);
}

// words(119) is 595 units: the cut at 499 leaves a 95-unit rest, under the minimum, so the two
// parts merge again.
TEST(ChunkSection, LongSentenceSplitsAtWordBoundaries) {
  auto chunks = chunkSection(0, {words(120)}, "en");  // 600 characters
  ASSERT_EQ(chunks.size(), 2u);
  EXPECT_EQ(chunks[0].start, 0);
  EXPECT_EQ(chunks[0].end, 499);
  EXPECT_EQ(chunks[0].body.size(), 499u);
  EXPECT_EQ(chunks[1].start, 500);
  EXPECT_EQ(chunks[1].end, 600);

  auto merged = chunkSection(0, {words(119)}, "en");  // the rest is 95: merged back
  ASSERT_EQ(merged.size(), 1u);
  EXPECT_EQ(merged[0].body, words(119));
}

// 1200 "x" with no word break are cut into 500, 500 and 200. The emoji text is 1 + 600 units.
TEST(ChunkSection, OneHugeWordIsCutIntoWholeCodePoints) {
  auto plain = chunkSection(0, {std::u16string(1200, u'x')}, "en");
  ASSERT_EQ(plain.size(), 3u);
  EXPECT_EQ(plain[0].body.size(), 500u);
  EXPECT_EQ(plain[2].start, 1000);

  std::u16string emoji = u"x";
  for (int i = 0; i < 300; ++i) emoji += u"\U0001F600";
  auto chunks = chunkSection(0, {emoji}, "en");
  ASSERT_EQ(chunks.size(), 2u);
  EXPECT_EQ(chunks[0].body.size(), 499u);  // 500 would split a pair
  for (const auto& c : chunks) {
    EXPECT_LE(c.body.size(), 500u);
    EXPECT_FALSE(c.body.front() >= 0xDC00 && c.body.front() <= 0xDFFF);
    EXPECT_FALSE(c.body.back() >= 0xD800 && c.body.back() <= 0xDBFF);
  }
}

// The title " Chapter 2 " is trimmed; a blank title gives none.
TEST(ChunkSection, PagesCountEarlierSectionsAndBlocks) {
  auto chunks = chunkSection(1, {u"Hello there.", u"Again here."}, "en", 1487,
                             DEFAULT_CHUNK_OPTIONS, " Chapter 2 ");
  ASSERT_EQ(chunks.size(), 2u);
  EXPECT_EQ(chunks[0].page, 1);  // 1487 + 0 + 12 < 1500
  EXPECT_EQ(chunks[1].page, 2);  // 1487 + 12 + 11 >= 1500
  EXPECT_EQ(chunks[1].id, "1:1:0");
  EXPECT_EQ(chunks[1].blockIndex, 1);
  EXPECT_EQ(chunks[1].text, u"Again here.");  // no overlap across blocks
  EXPECT_EQ(chunks[1].chapterTitle, "Chapter 2");
  EXPECT_FALSE(chunkSection(0, {u"Hi."}, "en", 0, DEFAULT_CHUNK_OPTIONS, "  ")[0].chapterTitle);
}

// No blocks, or only empty and blank ones, give no chunks at all.
TEST(ChunkSection, EmptyAndBlankBlocksGiveNothing) {
  EXPECT_TRUE(chunkSection(0, {}, "en").empty());
  EXPECT_TRUE(chunkSection(0, {u"", u"   \n "}, "en").empty());
}

}  // namespace
}  // namespace mirel::library
