/*
 * Checks block extraction and CFIs on a real EPUB, on a hand-written page covering each block
 * rule, and on fixed-layout and FB2 books.
 */
#include "core/books/headless_book.h"

#include <gtest/gtest.h>

#include "core/books/cfi.h"
#include "core/books/section_document.h"
#include "core/books/test_support.h"

namespace mirel::books {
namespace {

HeadlessBook openFixture(const std::string& name) {
  Bytes bytes = testing::readFile(testing::testdata("books/" + name));
  return createHeadlessBook(bytes, {.name = name});
}

TEST(HeadlessBook, BlocksAndCfisOfAPandocEpub) {
  HeadlessBook book = openFixture("story-epub3.epub");
  EXPECT_EQ(book.metadata.title, "The Lighthouse Keeper");
  EXPECT_FALSE(book.isFixedLayout);
  ASSERT_EQ(book.sectionCount(), 4u);
  std::vector<std::string> blocks = extractSectionBlocks(book, 2);
  ASSERT_GE(blocks.size(), 2u);
  EXPECT_EQ(blocks[0], "Chapter One");
  EXPECT_EQ(blocks[1].rfind("The lamp turned all night. Nobody came", 0), 0u) << blocks[1];
  // In "The lamp turned all night. Nobody", "lamp" spans units 4–8 and "Nobody" spans 27–33. The
  // empty span 0–0 and the span in block 9 give no CFI.
  auto cfis = cfisForSection(book, 2, {{1, 4, 8}, {1, 0, 0}, {9, 0, 1}, {1, 27, 33}});
  ASSERT_EQ(cfis.size(), 4u);
  ASSERT_TRUE(cfis[0]);
  EXPECT_FALSE(cfis[1]);
  EXPECT_FALSE(cfis[2]);
  ASSERT_TRUE(cfis[3]);
  // The CFI starts with section index 2's step, /6/6.
  EXPECT_TRUE(cfis[0]->starts_with("epubcfi(/6/6!/4/"));

  // Resolving the CFIs on the canonical document gives back the text.
  auto resource = book.opened.read(book.opened.book.sections[2].href);
  std::string canonical = canonicalSectionDocument(
      std::string_view(reinterpret_cast<const char*>(resource->bytes.data()),
                       resource->bytes.size()),
      book.opened.book.sections[2].href, {"/x/", false});
  XmlDoc doc = parseXml(canonical);
  auto lamp = resolveCfi(doc.get(), *cfis[0]);
  ASSERT_TRUE(lamp);
  EXPECT_EQ(rangeText(doc.get(), *lamp), "lamp");
  auto nobody = resolveCfi(doc.get(), *cfis[3]);
  ASSERT_TRUE(nobody);
  EXPECT_EQ(rangeText(doc.get(), *nobody), "Nobody");  // inside <em>
}

TEST(HeadlessBook, BlockRules) {
  XmlDoc doc = parseXml(
      "<html xmlns=\"http://www.w3.org/1999/xhtml\"><head><title>t</title></head><body>"
      "<div><p>Outer <b>bold</b> text</p><p>123 456</p></div>"
      "<pre><p>code para</p></pre>"
      "<div data-mirel-tx=\"\"><p>translated</p></div>"
      "<li>item<span data-mirel-tx=\"\">übersetzt</span><!-- c --><?pi x?> end</li>"
      "<table><tr><td>cell</td></tr></table>"
      "</body></html>");
  ASSERT_TRUE(doc);
  std::vector<std::string> texts;
  for (const SectionBlock& block : sectionBlocks(doc.get())) texts.push_back(block.text);
  // The div holds paragraphs, so the paragraphs are the blocks. "123 456" has no letter, and the
  // pre and the translated div are skipped. The li keeps its text without the translation, comment
  // and instruction.
  EXPECT_EQ(texts, (std::vector<std::string>{"Outer bold text", "item end", "cell"}));
  auto blocks = sectionBlocks(doc.get());
  // Units 6–10 of "Outer bold text" are "bold", wholly inside the b element's single text node, so
  // both ends use /1.
  EXPECT_EQ(cfiForBlockSpan(doc.get(), "/6/2", blocks[0], 6, 10),
            "epubcfi(/6/2!/4/2/2/2,/1:0,/1:4)");
  EXPECT_EQ(cfiForBlockSpan(doc.get(), "/6/2", blocks[1], 0, 8), "epubcfi(/6/2!/4/8,/1:0,/3:4)");
  // The end offset 99 lies past the block's 15 units, so no CFI is formed.
  EXPECT_FALSE(cfiForBlockSpan(doc.get(), "/6/2", blocks[0], 3, 99));
}

TEST(HeadlessBook, FixedLayoutAndMissingSections) {
  HeadlessBook comic = openFixture("pages.cbz");
  EXPECT_TRUE(comic.isFixedLayout);
  // A fixed-layout book gives no blocks, and each span gets an empty CFI.
  EXPECT_TRUE(extractSectionBlocks(comic, 0).empty());
  EXPECT_EQ(cfisForSection(comic, 0, {{0, 0, 1}}),
            std::vector<std::optional<std::string>>{std::nullopt});
  HeadlessBook fb2 = openFixture("ru-cp1251.fb2");
  EXPECT_TRUE(extractSectionBlocks(fb2, 99).empty());
  std::vector<std::string> blocks = extractSectionBlocks(fb2, 0);
  // The body's own title comes before the first chapter.
  ASSERT_GE(blocks.size(), 3u);
  // The body's own title comes before the first chapter's title because the FB2 reader puts
  // leading body elements in front of the first section.
  EXPECT_EQ(blocks[0], "Тихая река");
  EXPECT_EQ(blocks[1], "Глава первая");
}

}  // namespace
}  // namespace mirel::books
