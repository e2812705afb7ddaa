/*
 * Round-trip test: packages metadata that needs escaping, checks the entry names and their order,
 * then reopens the bytes with makeBook and normalizeMetadata. It checks the default identifier and
 * language, the series and subjects, the single section and toc entry, and the header time and
 * date fields.
 */
#include "core/books/epub_packager.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/books/archive.h"

namespace mirel::books {
namespace {

TEST(PackageTextEpub, ReadsBackAsAnEpub) {
  BookMetadata meta;
  // The "<" and ">" must survive escaping into the OPF and nav and come back unchanged.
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
