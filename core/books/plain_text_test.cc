/*
 * Tests for plainTextToHtml and plainTextMetadata. The first checks how line ends become
 * paragraphs and breaks, and how markup characters are escaped. The second runs a table of file
 * names and bodies through the metadata reader and compares the title and author it finds.
 */
#include "core/books/plain_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace mirel::books {
namespace {

TEST(PlainTextToHtml, ParagraphsAndBreaks) {
  // A bare CR counts as a line end, as CRLF does. Three line ends in a row start a new paragraph.
  // The leading space before "<c" is dropped, but the space before the break stays.
  EXPECT_EQ(plainTextToHtml("a\r\nb\r\n\r\n\r\n <c & \"d\"> \rx"),
            "<p>a<br/>b</p>\n<p>&lt;c &amp; &quot;d&quot;&gt; <br/>x</p>");
  EXPECT_EQ(plainTextToHtml(" \n\n "), "<p></p>");
}

TEST(PlainTextMetadata, NamesAndLines) {
  struct Case {
    std::string name;
    std::string text;
    std::string title;
    std::string author;
  };
  for (const Case& c : std::vector<Case>{
           {"《月光》张三.txt", "", "月光", "张三"},
           {"张三 - 《月光》.txt", "", "月光", "张三"},
           {"《月光》.txt", "", "月光", ""},
           {"[李四]星空.txt", "", "星空", "李四"},
           {"【王五】_海.TXT", "", "海", "王五"},
           {"Some Book_作者名.txt", "", "Some Book", "作者名"},
           {"Some Book_Author Name.txt", "", "Some Book_Author Name", ""},
           {"Some Book_一二三四五六七八九.txt", "", "Some Book_一二三四五六七八九", ""},
           {"notes.txt", "书名：真正的书名\n作者：赵六\n", "真正的书名", "赵六"},
           {"notes.txt", "Title: One\n\nTITLE: Two\nauthor: Ann\n", "Two", "Ann"},
           {"《月光》张三.txt", "书名：别的\n", "月光", "张三"},
       }) {
    // The same file name appears with different texts, so the trace names both.
    SCOPED_TRACE(c.name + " / " + c.text);
    BookMetadata meta = plainTextMetadata(c.name, c.text);
    EXPECT_EQ(meta.title, c.title);
    EXPECT_EQ(meta.author, c.author);
  }
}

}  // namespace
}  // namespace mirel::books
