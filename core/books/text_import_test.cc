#include "core/books/text_import.h"

#include <gtest/gtest.h>

#include "core/books/archive.h"
#include "core/books/test_support.h"
#include "core/storage/hash.h"

namespace mirel::books {
namespace {

using testing::readFile;
using testing::testdata;

Bytes bytesOf(const std::string& s) { return Bytes(s.begin(), s.end()); }

TEST(DecodeText, FixturesInEveryEncoding) {
  struct Case {
    const char* file;
    const char* encoding;
    const char* contains;
  };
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
  EXPECT_EQ(decodeText({}), "");
}

TEST(PlainTextToHtml, ParagraphsAndBreaks) {
  EXPECT_EQ(plainTextToHtml("a\r\nb\r\n\r\n\r\n <c & \"d\"> \rx"),
            "<p>a<br/>b</p>\n<p>&lt;c &amp; &quot;d&quot;&gt; <br/>x</p>");
  EXPECT_EQ(plainTextToHtml(" \n\n "), "<p></p>");
}

TEST(MarkdownToHtml, TheSubset) {
  struct Case {
    std::string in;
    std::string out;
  };
  for (const Case& c : std::vector<Case>{
           {"# Title\n\nSome *em* and **strong** text\nnext line",
            "<h1>Title</h1>\n<p>Some <em>em</em> and <strong>strong</strong> text next line</p>"},
           {"###### six", "<h6>six</h6>"},
           {"a\n---\nb", "<p>a</p>\n<hr/>\n<p>b</p>"},
           {"- one\n* two\n+ three", "<ul><li>one</li><li>two</li><li>three</li></ul>"},
           {"1. one\n2. two", "<ol><li>one</li><li>two</li></ol>"},
           {"> quoted\n>more", "<blockquote><p>quoted more</p></blockquote>"},
           {"```\n<b>\n  x\n```\nafter", "<pre><code>&lt;b&gt;\n  x</code></pre>\n<p>after</p>"},
           {"use `a*b*c` here", "<p>use <code>a*b*c</code> here</p>"},
           {"_em_ and snake_case_name and _end_.",
            "<p><em>em</em> and snake_case_name and <em>end</em>.</p>"},
           {"[site](https://example.org/a?b=1&c=2) and [no link](has space)",
            "<p><a href=\"https://example.org/a?b=1&amp;c=2\">site</a> and [no link](has "
            "space)</p>"},
           {"", "<p></p>"},
       }) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(markdownToHtml(c.in), c.out);
  }
}

TEST(MarkdownToHtml, InlineMarksWhereTheyAreAmbiguous) {
  struct Case {
    std::string in;
    std::string out;
  };
  for (const Case& c : std::vector<Case>{
           {"a ** b ** c", "a <strong> b </strong> c"},
           {"**", "**"},
           {"x *a**b* y", "x <em>a</em><em>b</em> y"},
           {"_a_ _b_ x_y_ z _c_?", "<em>a</em> <em>b</em> x_y_ z <em>c</em>?"},
           {"_a_b_ and _ x_", "_a_b_ and <em> x</em>"},
           {"**_c_**", "<strong>_c_</strong>"},
           {"[[a](b) [c](d e) [](x) [f]()", "<a href=\"b\">[a</a> [c](d e) [](x) [f]()"},
           {"`*a*` *`b`* [`x`](y)",
            "<code>*a*</code> <em><code>b</code></em> <a href=\"y\"><code>x</code></a>"},
       }) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(markdownToHtml(c.in), "<p>" + c.out + "</p>");
  }
}

std::string repeated(std::string_view unit, std::size_t count) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) out += unit;
  return out;
}

TEST(MarkdownToHtml, OneLineOfAMegabyte) {
  constexpr std::size_t kUnits = (1 << 20) / 27;
  // Every kind of inline mark, repeated along a single line.
  const std::string marked = repeated("a *b* **c** _d_ [e](f) `g` ", kUnits) + "end";
  const std::string expected =
      repeated("a <em>b</em> <strong>c</strong> <em>d</em> <a href=\"f\">e</a> <code>g</code> ",
               kUnits) +
      "end";
  EXPECT_EQ(markdownToHtml(marked), "<p>" + expected + "</p>");
  EXPECT_EQ(markdownToHtml("# " + marked), "<h1>" + expected + "</h1>");
  EXPECT_EQ(markdownToHtml("- " + marked), "<ul><li>" + expected + "</li></ul>");
  EXPECT_EQ(markdownToHtml("7. " + marked), "<ol><li>" + expected + "</li></ol>");
  EXPECT_EQ(markdownToHtml("> " + marked), "<blockquote><p>" + expected + "</p></blockquote>");
  EXPECT_EQ(markdownMetadata("long.md", "---\ntitle: " + marked + "\n---\n").title, marked);
  // Marks that never close: each opening looks for a closing that is not there.
  for (const char* unit : {"[", "[a](", "[a]", "[a](b c", "x _a"}) {
    const std::string open = repeated(unit, (1 << 20) / std::string_view(unit).size());
    EXPECT_EQ(markdownToHtml(open), "<p>" + open + "</p>") << unit;
  }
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
    SCOPED_TRACE(c.name + " / " + c.text);
    BookMetadata meta = plainTextMetadata(c.name, c.text);
    EXPECT_EQ(meta.title, c.title);
    EXPECT_EQ(meta.author, c.author);
  }
}

TEST(MarkdownMetadata, FrontMatterHeadingAndName) {
  BookMetadata meta = markdownMetadata(
      "x.md",
      "\xEF\xBB\xBF---\ntitle: \"Front Title\"\nauthors:\n  - Ann\n  - 'Bob'\n# comment\n"
      "tags: [a, \"b\", ]\nseries: Saga\nseries_index: 2.5\nlang: de\nisbn: 123\n---\n# Heading\n");
  EXPECT_EQ(meta.title, "Front Title");
  EXPECT_EQ(meta.author, "Ann, Bob");
  EXPECT_EQ(meta.subjects, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(meta.seriesName, "Saga");
  EXPECT_EQ(meta.seriesIndex, 2.5);
  EXPECT_EQ(meta.language, "de");
  EXPECT_EQ(meta.identifier, "123");
  EXPECT_EQ(markdownMetadata("x.md", "intro\n# The Heading\n").title, "The Heading");
  EXPECT_EQ(markdownMetadata("My Notes.markdown", "no heading").title, "My Notes");
  // An unclosed front matter is no front matter.
  EXPECT_EQ(markdownMetadata("y.md", "---\ntitle: T\n").title, "y");
  EXPECT_EQ(markdownMetadata("y.md", "---\nkeywords: x, y\n...\n").subjects,
            (std::vector<std::string>{"x", "y"}));
}

TEST(PackageTextEpub, DeterministicGoldenBytes) {
  Bytes input = bytesOf("Title: Golden\nAuthor: Gold Smith\n\nFirst paragraph.\n\nSecond.\n");
  ConvertedBook first = textFileToEpub("golden.txt", input, false);
  ConvertedBook second = textFileToEpub("golden.txt", input, false);
  EXPECT_EQ(first.bytes, second.bytes);
  EXPECT_EQ(first.name, "Golden.epub");
  EXPECT_EQ(first.type, "application/epub+zip");
  // A change here changes every converted book's hash: re-imports would duplicate.
  EXPECT_EQ(hashBlob(first.bytes),
            "0ec986c5c39a53f13a75b0c2bac917080ab9dfb464e71740aa6c78840650e296");

  Bytes markdown =
      bytesOf("---\ntitle: Md\nseries: S\nseries_index: 3\ntags: x\n---\n# Md\n\n*hi*\n");
  EXPECT_EQ(hashBlob(textFileToEpub("md.md", markdown, true).bytes),
            "d1543108811dcfa88f5c74ce234be7b55ab364c5a42a7466e0025ecd15c56472");
}

TEST(PackageTextEpub, ReadsBackAsAnEpub) {
  BookMetadata meta;
  meta.title = "A <Title>";
  meta.author = "Ann";
  meta.seriesName = "S";
  meta.seriesIndex = 2;
  meta.subjects = {"x", "y"};
  Bytes epub = packageTextEpub(meta, "<p>Body</p>");
  auto zip = ZipArchive::open(std::make_shared<const Bytes>(epub));
  std::vector<std::string> names;
  for (const ZipEntry& e : zip->entries()) names.push_back(e.name);
  EXPECT_EQ(names, (std::vector<std::string>{"mimetype", "META-INF/container.xml", "content.opf",
                                             "nav.xhtml", "content.xhtml"}));
  OpenedBook book = makeBook(epub);
  EXPECT_EQ(book.book.metadata.title, "A <Title>");
  BookMetadata back = normalizeMetadata(book.book.metadata);
  EXPECT_EQ(back.author, "Ann");
  EXPECT_EQ(back.seriesName, "S");
  EXPECT_EQ(back.seriesIndex, 2.0);
  EXPECT_EQ(back.identifier, "urn:mirel:text-import");
  EXPECT_EQ(back.language, "en");
  EXPECT_EQ(back.subjects, (std::vector<std::string>{"x", "y"}));
  ASSERT_EQ(book.book.sections.size(), 1u);
  EXPECT_EQ(book.book.sections[0].href, "content.xhtml");
  ASSERT_EQ(book.book.toc.size(), 1u);
  EXPECT_EQ(book.book.toc[0].label, "A <Title>");
  // Dates are 1980-01-01 00:00 in every local and central header.
  EXPECT_EQ(epub[10], 0);
  EXPECT_EQ(epub[11], 0);
  EXPECT_EQ(epub[12], 0x21);
  EXPECT_EQ(epub[13], 0);
}

}  // namespace
}  // namespace mirel::books
