/*
 * Checks the encoding guess and the decoding on fixture files in each supported encoding, and on
 * tiny byte arrays with or without byte-order marks.
 */
#include "core/books/text_encoding.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/books/test_support.h"

namespace mirel::books {
namespace {

using testing::readFile;
using testing::testdata;

TEST(DecodeText, FixturesInEveryEncoding) {
  struct Case {
    const char* file;
    const char* encoding;
    const char* contains;
  };
  // Each fixture must be guessed by name and its decoded text must contain the given phrase; the
  // GBK file is reported as gb18030.
  for (const Case& c : std::vector<Case>{
           {"zh-utf8.txt", "utf-8", "我爱北京。北京很大。"},
           {"zh-gbk.txt", "gb18030", "我爱北京。北京很大。"},
           {"zh-big5.txt", "big5", "我愛臺灣。臺灣很美麗。"},
           {"plain-utf16le.txt", "utf-16le", "A first paragraph\nwith two lines."},
       }) {
    SCOPED_TRACE(c.file);
    Bytes bytes = readFile(testdata(std::string("books/") + c.file));
    EXPECT_EQ(detectTextEncoding(bytes), c.encoding);
    EXPECT_NE(decodeText(bytes).find(c.contains), std::string::npos) << decodeText(bytes);
  }
}

TEST(DecodeText, ByteOrderMarks) {
  EXPECT_EQ(decodeText(Bytes{0xEF, 0xBB, 0xBF, 'h', 'i'}), "hi");
  EXPECT_EQ(decodeText(Bytes{0xFF, 0xFE, 'h', 0, 'i', 0}), "hi");
  EXPECT_EQ(decodeText(Bytes{0xFE, 0xFF, 0, 'h', 0, 'i'}), "hi");
  // Big-endian without a mark: the zeros sit at even positions.
  EXPECT_EQ(decodeText(Bytes{0, 'h', 0, 'i'}), "hi");
  EXPECT_EQ(detectTextEncoding(Bytes{0, 'h', 0, 'i'}), "utf-16be");
  // Empty input decodes to an empty string.
  EXPECT_EQ(decodeText({}), "");
}

}  // namespace
}  // namespace mirel::books
