/*
 * Checks markdownToHtml against pairs of input and expected HTML for each block and inline
 * construct, and for inline marks whose reading is ambiguous. It also runs single lines of about a
 * megabyte, both well-formed and with marks that never close. Last it checks markdownMetadata's
 * front matter, the first-heading fallback and the file-name fallback. The long lines put the
 * scanners' one left-to-right pass under load in every block kind.
 */
#include "core/books/markdown.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/books/test_support.h"

namespace mirel::books {
namespace {

using testing::repeat;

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
  // Each expectation is wrapped in <p> because every input is one paragraph line. In "x *a**b* y"
  // the empty middle pair lets its second star open the next emphasis. "**_c_**" keeps its
  // underscores because they follow ">" rather than white space. "[[a](b)" links from the outer
  // bracket.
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

TEST(MarkdownToHtml, OneLineOfAMegabyte) {
  // 27 is the length of the repeated unit "a *b* **c** _d_ [e](f) `g` ", so 38836 units give just
  // under one mebibyte on one line.
  constexpr std::size_t kUnits = (1 << 20) / 27;
  // Every kind of inline mark, repeated along a single line.
  const std::string marked = repeat("a *b* **c** _d_ [e](f) `g` ", kUnits) + "end";
  const std::string expected =
      repeat("a <em>b</em> <strong>c</strong> <em>d</em> <a href=\"f\">e</a> <code>g</code> ",
             kUnits) +
      "end";
  EXPECT_EQ(markdownToHtml(marked), "<p>" + expected + "</p>");
  EXPECT_EQ(markdownToHtml("# " + marked), "<h1>" + expected + "</h1>");
  EXPECT_EQ(markdownToHtml("- " + marked), "<ul><li>" + expected + "</li></ul>");
  EXPECT_EQ(markdownToHtml("7. " + marked), "<ol><li>" + expected + "</li></ol>");
  EXPECT_EQ(markdownToHtml("> " + marked), "<blockquote><p>" + expected + "</p></blockquote>");
  // A front-matter title is taken as written, without inline conversion.
  EXPECT_EQ(markdownMetadata("long.md", "---\ntitle: " + marked + "\n---\n").title, marked);
  // Marks that never close: each opening looks for a closing that is not there.
  for (const char* unit : {"[", "[a](", "[a]", "[a](b c", "x _a"}) {
    // Each unit is repeated to about one mebibyte, and the output must equal the input, since no
    // opening in these units ever finds a valid closing.
    const std::string open = repeat(unit, (1 << 20) / std::string_view(unit).size());
    EXPECT_EQ(markdownToHtml(open), "<p>" + open + "</p>") << unit;
  }
}

TEST(MarkdownMetadata, FrontMatterHeadingAndName) {
  // The input starts with a byte order mark and mixes a quoted scalar, a block list under
  // "authors", a comment line, an inline list with a trailing empty entry and several alias keys.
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
  // A "..." line also closes front matter, and a scalar keywords value is split on commas.
  EXPECT_EQ(markdownMetadata("y.md", "---\nkeywords: x, y\n...\n").subjects,
            (std::vector<std::string>{"x", "y"}));
}

}  // namespace
}  // namespace mirel::books
