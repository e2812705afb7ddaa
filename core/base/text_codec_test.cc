#include "core/base/text_codec.h"

#include <gtest/gtest.h>

namespace mirel {
namespace {

TEST(TextCodec, EncodesCodePointsAndUrls) {
  std::string out;
  for (char32_t cp : {U'A', U'é', U'語', U'😀'}) appendUtf8(out, cp);
  EXPECT_EQ(out, "Aé語😀");
  EXPECT_EQ(percentEncode("a b/ç~"), "a%20b%2F%C3%A7~");
  EXPECT_EQ(percentEncode("OEBPS/ch 1.xhtml", "/"), "OEBPS/ch%201.xhtml");
}

TEST(TextCodec, UrlAsTheParserSeesIt) {
  EXPECT_EQ(urlAsParsed(" \x01java\tscr\nipt:x \x7f"), "javascript:x \x7f");
  EXPECT_EQ(urlAsParsed("\r\n a b \t"), "a b");
  EXPECT_EQ(urlAsParsed(""), "");
}

TEST(TextCodec, HexDigitValue) {
  EXPECT_EQ(hexDigitValue('0'), 0);
  EXPECT_EQ(hexDigitValue('9'), 9);
  EXPECT_EQ(hexDigitValue('a'), 10);
  EXPECT_EQ(hexDigitValue('F'), 15);
  for (char c : {'g', 'G', '/', ':', '@', '`', ' ', '\0'}) EXPECT_EQ(hexDigitValue(c), -1) << c;
}

}  // namespace
}  // namespace mirel
