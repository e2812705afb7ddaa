/*
 * Tests DictZip reading and writing on files built by the test helpers: ranges read across chunk
 * borders, a short read touching little of the file, malformed or damaged input refused with the
 * documented error codes, and the writer's chunk-length choice. They also check that written
 * output is readable both by a plain gunzip and by DictZipReader, that rewriting proceeds piece by
 * piece with progress, and that unwritable sources are refused. Failures are compared by error
 * code through errorCode.
 */
#include "core/dictionary/dictzip.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <fstream>
#include <iterator>
#include <random>

#include "core/dictionary/test_support.h"
#include "core/error.h"

namespace mirel::dict {
namespace {

using dictionary::testing::bytesOf;
using dictionary::testing::dictZip;
using dictionary::testing::gunzip;
using dictionary::testing::TempDir;

// 500 numbered lines give several thousand bytes, so the 100-byte chunks used below number in the
// dozens.
Bytes sampleText() {
  std::string s;
  for (int i = 0; i < 500; ++i) s += "line " + std::to_string(i) + " of the sample text\n";
  return bytesOf(s);
}

// Returns the code of the mirel::Error that fn throws, or an empty string when fn returns
// normally; any other exception propagates to the test.
std::string errorCode(const std::function<void()>& fn) {
  try {
    fn();
  } catch (const Error& e) {
    return e.code();
  }
  return "";
}

TEST(DictZip, ReadsAnyRangeAcrossChunks) {
  const Bytes text = sampleText();
  DictZipReader reader(memorySource(dictZip(text, 100)));
  EXPECT_EQ(reader.size(), text.size());
  EXPECT_EQ(reader.chunkLength(), 100u);
  struct Range {
    std::uint64_t offset, length;
  };
  // The ranges cover one inside chunk 0, one straddling the border at 100, exactly one whole
  // chunk, a multi-chunk span, one running past the end (cut to 5 bytes), and the whole text.
  for (Range r : {Range{0, 10}, Range{95, 10}, Range{100, 100}, Range{250, 1000},
                  Range{text.size() - 5, 50}, Range{0, text.size()}}) {
    const auto end = std::min<std::uint64_t>(text.size(), r.offset + r.length);
    EXPECT_EQ(reader.read(r.offset, r.length), Bytes(text.begin() + r.offset, text.begin() + end))
        << r.offset << "+" << r.length;
  }
  // A read starting exactly at the end yields no bytes rather than an error.
  EXPECT_TRUE(reader.read(text.size(), 10).empty());
}

TEST(DictZip, InflatesOnlyTheChunksARangeNeeds) {
  const Bytes text = sampleText();
  const Bytes file = dictZip(text, 100);
  ByteSource counting = memorySource(file);
  std::uint64_t bytesRead = 0;
  // Counts only bytes that exist: the offset is clamped to the file size, so a read past the end
  // adds zero.
  ByteSource tracked{counting.size, [&](std::uint64_t o, std::uint64_t l) {
                       bytesRead += std::min(l, counting.size - std::min(o, counting.size));
                       return counting.read(o, l);
                     }};
  DictZipReader lazy(tracked);
  // Reset after construction so that reading the header and chunk table is not counted.
  bytesRead = 0;
  EXPECT_EQ(lazy.read(0, 20), Bytes(text.begin(), text.begin() + 20));
  // The 20 bytes lie in chunk 0, so inflating that chunk alone reads well under a quarter of the
  // file.
  EXPECT_LT(bytesRead, file.size() / 4);
}

TEST(DictZip, RefusesFilesThatAreNotDictZip) {
  EXPECT_EQ(errorCode([] { DictZipReader r(memorySource(bytesOf("plain text"))); }),
            "dictzip_format");
  // gzip without the RA field
  Bytes noExtra = {0x1F, 0x8B, 8, 0, 0, 0, 0, 0, 0, 3, 1, 2, 3};
  EXPECT_EQ(errorCode([&] { DictZipReader r(memorySource(noExtra)); }), "dictzip_format");
  // a chunk table that claims more data than the file holds
  Bytes file = dictZip(sampleText(), 100);
  // The header still lists every chunk, so the later chunk offsets point past the shortened file.
  Bytes cut(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(file.size() / 2));
  EXPECT_EQ(errorCode([&] { DictZipReader r(memorySource(cut)); }), "dictzip_format");
  // RA version 2
  Bytes v2 = file;
  // Byte 16 follows the 10-byte gzip header, the 2-byte extra length and the 4 bytes of subfield
  // id and length, so it is the RA version.
  v2[16] = 2;
  EXPECT_EQ(errorCode([&] { DictZipReader r(memorySource(v2)); }), "dictzip_format");
}

TEST(DictZip, DamagedChunkIsAnError) {
  Bytes file = dictZip(sampleText(), 100);
  // 12 bytes of fixed header and extra length, plus the extra field, plus the 10-byte file name;
  // overwriting the first 8 bytes of chunk 0's deflate data makes reading offset 0 fail.
  const std::size_t dataStart = 12 + (file[10] | (file[11] << 8)) + 10;  // after "test.dict\0"
  for (std::size_t i = dataStart; i < dataStart + 8; ++i) file[i] = 0xFF;
  EXPECT_EQ(errorCode([&] { DictZipReader(memorySource(file)).read(0, 10); }), "dictzip_data");
}

Bytes readFileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Text that compresses well, then bytes that do not compress at all.
Bytes mixedData(std::size_t size) {
  Bytes data;
  std::mt19937 rng(7);
  // The first half is UTF-8 text that compresses well; the rest is random bytes from a fixed seed,
  // so each run sees the same data.
  for (int i = 0; data.size() < size / 2; ++i) {
    const std::string line = "entry " + std::to_string(i) + " — définition\n";
    data.insert(data.end(), line.begin(), line.end());
  }
  while (data.size() < size) data.push_back(static_cast<std::uint8_t>(rng()));
  // Trims the last text line when it already passes `size`, as with size 3 where one line
  // overshoots.
  data.resize(size);
  return data;
}

TEST(DictZipWriter, SmallChunkLengthKeepsTheTableInTheHeader) {
  struct Case {
    std::uint64_t size;
    std::uint32_t chunkLength;
  };
  // The cases pin the 4096 floor, the 32,000-chunk limit (one byte past 4096×32000 lengthens
  // chunks to 4097), and the upper end where 58315 is the longest length accepted and one more
  // byte gives 0.
  for (Case c : std::vector<Case>{{0, 4096},
                                  {100'000'000, 4096},
                                  {4096ull * 32000, 4096},
                                  {4096ull * 32000 + 1, 4097},
                                  {58315ull * 32000, 58315},
                                  {58315ull * 32000 + 1, 0}}) {
    EXPECT_EQ(smallChunkLength(c.size), c.chunkLength) << c.size;
  }
}

TEST(DictZipWriter, WritesAFileBothDictZipAndGzipReadersRead) {
  TempDir dir;
  const auto out = dir.path() / "out.dz";
  struct Case {
    std::size_t size;
    std::uint32_t chunkLength;
    std::uint64_t readPiece;
  };
  // The sizes cover empty, single byte, exactly one chunk, one byte over, pieces of 5000 that cut
  // across 4096 chunk borders, and long chunks over half-random data.
  for (Case c : std::vector<Case>{{0, 4096, 1 << 20},
                                  {1, 4096, 1 << 20},
                                  {4096, 4096, 1 << 20},
                                  {4097, 4096, 1 << 20},
                                  {3 * 4096 + 17, 4096, 5000},  // pieces across chunk borders
                                  {300'000, 4096, 58315},
                                  {300'000, 58315, 1 << 20}}) {  // random data barely shrinks
    SCOPED_TRACE(std::to_string(c.size) + "/" + std::to_string(c.chunkLength));
    const Bytes data = mixedData(c.size);
    writeDictZip(memorySource(data), out, {c.chunkLength, c.readPiece, {}});
    const Bytes file = readFileBytes(out);
    // A plain gunzip reproducing the data shows the output is one valid gzip stream.
    EXPECT_EQ(gunzip(file), data);
    DictZipReader reader(memorySource(file));
    EXPECT_EQ(reader.chunkLength(), c.chunkLength);
    EXPECT_EQ(reader.size(), data.size());
    EXPECT_EQ(reader.read(0, data.size()), data);
    // Bytes 4000 to 5000 straddle the first 4096 border.
    if (c.size > 5000) {
      EXPECT_EQ(reader.read(4000, 1000), Bytes(data.begin() + 4000, data.begin() + 5000));
    }
  }
}

TEST(DictZipWriter, RewritesLongChunksIntoShortOnesReadingPieceByPiece) {
  TempDir dir;
  const auto out = dir.path() / "out.dz";
  const Bytes data = mixedData(200'000);
  // The source inflates a DictZip of 58315-byte chunks, and readPiece matches that length, so each
  // source chunk is inflated once.
  const ByteSource original = dictZipSource(memorySource(dictZip(data, 58315)));
  std::uint64_t largestRead = 0;
  ByteSource tracked{original.size, [&](std::uint64_t o, std::uint64_t l) {
                       largestRead = std::max(largestRead, l);
                       return original.read(o, l);
                     }};
  std::vector<std::pair<std::uint64_t, std::uint64_t>> seen;
  writeDictZip(tracked, out, {4096, 58315, [&](std::uint64_t done, std::uint64_t total) {
                                seen.emplace_back(done, total);
                              }});
  EXPECT_LE(largestRead, 58315u);
  const Bytes file = readFileBytes(out);
  EXPECT_EQ(gunzip(file), data);
  EXPECT_EQ(DictZipReader(memorySource(file)).chunkLength(), 4096u);
  ASSERT_GE(seen.size(), 3u);
  // Progress starts at zero of the total, ends at the total, and never goes backwards.
  EXPECT_EQ(seen.front(), std::make_pair(std::uint64_t{0}, std::uint64_t{data.size()}));
  EXPECT_EQ(seen.back(), std::make_pair(std::uint64_t{data.size()}, std::uint64_t{data.size()}));
  for (std::size_t i = 1; i < seen.size(); ++i) EXPECT_GE(seen[i].first, seen[i - 1].first);
}

TEST(DictZipWriter, RefusesSourcesItCannotWrite) {
  TempDir dir;
  const auto out = dir.path() / "out.dz";
  // A source that ends before its declared size.
  ByteSource shortSource = memorySource(mixedData(10'000));
  // Declares 20,000 bytes while only 10,000 can be read.
  shortSource.size = 20'000;
  EXPECT_EQ(errorCode([&] {
              writeDictZip(shortSource, out, {4096, 1 << 20, {}});
            }),
            "dictzip_data");
  // More chunks than the header can list.
  ByteSource huge{4096ull * 32000 + 1, [](std::uint64_t, std::uint64_t) { return Bytes(); }};
  // One byte past 32,000 chunks of 4096; the size error wins even though every read of this source
  // would return nothing.
  EXPECT_EQ(errorCode([&] { writeDictZip(huge, out, {4096, 1 << 20, {}}); }), "dictzip_size");
  // A 60000-byte chunk length is refused even for empty data.
  EXPECT_EQ(errorCode([&] {
              writeDictZip(memorySource({}), out, {60000, 1 << 20, {}});
            }),
            "dictzip_size");
}

}  // namespace
}  // namespace mirel::dict
