/*
 * Tests DictZipReader on files built by the dictZip helper with 100-byte chunks: range reads
 * across chunk borders, that a small read touches only a fraction of the file, and the format and
 * data error codes.
 */
#include "core/dict/dictzip.h"

#include <gtest/gtest.h>

#include "core/dict/test_support.h"
#include "core/error.h"

namespace mirel::dict {
namespace {

using testing::bytesOf;
using testing::dictZip;

Bytes sampleText() {
  std::string s;
  for (int i = 0; i < 500; ++i) s += "line " + std::to_string(i) + " of the sample text\n";
  return bytesOf(s);
}

// Returns the mirel::Error code thrown by fn, or an empty string when it throws none.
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
  for (Range r : {Range{0, 10}, Range{95, 10}, Range{100, 100}, Range{250, 1000},
                  Range{text.size() - 5, 50}, Range{0, text.size()}}) {
    const auto end = std::min<std::uint64_t>(text.size(), r.offset + r.length);
    EXPECT_EQ(reader.read(r.offset, r.length), Bytes(text.begin() + r.offset, text.begin() + end))
        << r.offset << "+" << r.length;
  }
  EXPECT_TRUE(reader.read(text.size(), 10).empty());
}

TEST(DictZip, InflatesOnlyTheChunksARangeNeeds) {
  const Bytes text = sampleText();
  const Bytes file = dictZip(text, 100);
  ByteSource counting = memorySource(file);
  std::uint64_t bytesRead = 0;
  ByteSource tracked{counting.size, [&](std::uint64_t o, std::uint64_t l) {
                       bytesRead += std::min(l, counting.size - std::min(o, counting.size));
                       return counting.read(o, l);
                     }};
  DictZipReader lazy(tracked);
  // Reset after construction, which reads the header and inflates the last chunk, so only the
  // bytes fetched for chunk 0 are counted.
  bytesRead = 0;
  EXPECT_EQ(lazy.read(0, 20), Bytes(text.begin(), text.begin() + 20));
  EXPECT_LT(bytesRead, file.size() / 4);
}

TEST(DictZip, RefusesFilesThatAreNotDictZip) {
  EXPECT_EQ(errorCode([] { DictZipReader r(memorySource(bytesOf("plain text"))); }),
            "dictzip_format");
  // gzip without the RA field
  Bytes noExtra = {0x1F, 0x8B, 8, 0, 0, 0, 0, 0, 0, 3, 1, 2, 3};
  // Flag byte 0 leaves FEXTRA unset, so the reader stops before looking for any subfield.
  EXPECT_EQ(errorCode([&] { DictZipReader r(memorySource(noExtra)); }), "dictzip_format");
  // a chunk table that claims more data than the file holds
  Bytes file = dictZip(sampleText(), 100);
  Bytes cut(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(file.size() / 2));
  EXPECT_EQ(errorCode([&] { DictZipReader r(memorySource(cut)); }), "dictzip_format");
  // RA version 2
  Bytes v2 = file;
  // The extra field starts at 12 and the RA subfield header takes 4 bytes, so byte 16 is the low
  // byte of the RA version.
  v2[16] = 2;
  EXPECT_EQ(errorCode([&] { DictZipReader r(memorySource(v2)); }), "dictzip_format");
}

TEST(DictZip, DamagedChunkIsAnError) {
  Bytes file = dictZip(sampleText(), 100);
  const std::size_t dataStart = 12 + (file[10] | (file[11] << 8)) + 10;  // after "test.dict\0"
  // Construction inflates only the last chunk and succeeds; the damage in chunk 0 surfaces when
  // read(0, 10) inflates it.
  for (std::size_t i = dataStart; i < dataStart + 8; ++i) file[i] = 0xFF;
  EXPECT_EQ(errorCode([&] { DictZipReader(memorySource(file)).read(0, 10); }), "dictzip_data");
}

}  // namespace
}  // namespace mirel::dict
