/*
 * Checks the codecs against fixed expected strings: code points and percent-encoding, URL cleanup,
 * hex digit values, and each input through all three escaping modes.
 */
#include "core/base/text_codec.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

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
  // Leading \x01 and the space before it are trimmed and the tab and line feed inside are removed;
  // the trailing \x7F is above 0x20, so it and the space before it stay.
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

TEST(TextCodec, MarkupEscaping) {
  struct Case {
    std::string_view in;
    std::string text;       // appendHtmlEscaped, character data
    std::string attribute;  // appendHtmlEscaped, attribute value
    std::string xml;        // escapeXml
  };
  for (const Case& c : std::vector<Case>{
           {"a<b>&\"c'", "a&lt;b&gt;&amp;\"c'", "a&lt;b&gt;&amp;&quot;c'",
            "a&lt;b&gt;&amp;&quot;c'"},
           {"t\tn\nr\r", "t\tn\nr\r", "t\tn\nr\r", "t\tn\nr\r"},
           // Controls and U+FFFE/U+FFFF pass through HTML and leave XML;
           // U+FFFD and a cut-short EF BF stay.
           {std::string_view("x\0\x01\x1f<\xEF\xBF\xBE\xEF\xBF\xBF\xEF\xBF\xBD\xEF\xBF", 16),
            std::string("x\0\x01\x1f&lt;\xEF\xBF\xBE\xEF\xBF\xBF\xEF\xBF\xBD\xEF\xBF", 19),
            std::string("x\0\x01\x1f&lt;\xEF\xBF\xBE\xEF\xBF\xBF\xEF\xBF\xBD\xEF\xBF", 19),
            "x&lt;\xEF\xBF\xBD\xEF\xBF"},
           {"", "", "", ""},
       }) {
    SCOPED_TRACE(c.in);
    // Starting from "=" checks that appendHtmlEscaped appends and does not replace what is in out.
    std::string text = "=";
    appendHtmlEscaped(text, c.in, false);
    EXPECT_EQ(text, "=" + c.text);
    std::string attribute;
    appendHtmlEscaped(attribute, c.in, true);
    EXPECT_EQ(attribute, c.attribute);
    EXPECT_EQ(escapeXml(c.in), c.xml);
  }
}

}  // namespace
}  // namespace mirel
