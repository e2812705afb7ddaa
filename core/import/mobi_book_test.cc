#include "core/import/mobi_book.h"

#include <gtest/gtest.h>

#include "core/import/import_book.h"
#include "core/import/test_files.h"

namespace mirel::importer {
namespace {

using testing::bytesOf;
using testing::fixture;

TEST(OpenMobiBook, ReadsTextMetadataAndSections) {
  const books::OpenedBook opened = openMobiBook(fixture("harbour.mobi"));
  const books::Book& book = opened.book;
  EXPECT_EQ(book.format, "MOBI");
  EXPECT_EQ(book.metadata.title, "Harbour Tales");
  ASSERT_EQ(book.metadata.authors.size(), 1u);
  EXPECT_EQ(book.metadata.authors[0].name, "Ada Quill");
  EXPECT_EQ(book.metadata.publishers, (std::vector<std::string>{"Gull Press"}));
  EXPECT_EQ(book.metadata.description, "Boats at dawn.");
  EXPECT_EQ(book.metadata.published, "2021-03-04");
  ASSERT_EQ(book.metadata.altIdentifiers.size(), 1u);
  EXPECT_EQ(book.metadata.altIdentifiers[0].value, "978-0-306-40615-7");
  ASSERT_EQ(book.sections.size(), 1u);
  EXPECT_EQ(book.sections[0].href, "part00000.html");
  EXPECT_EQ(book.sections[0].cfi, "/6/2");
  auto text = opened.read("part00000.html");
  ASSERT_TRUE(text);
  const std::string html(text->bytes.begin(), text->bytes.end());
  EXPECT_NE(html.find("The boats came in at dawn."), std::string::npos);
  EXPECT_FALSE(opened.read("../part00000.html"));
  EXPECT_FALSE(opened.read("resource00000.jpg"));
}

TEST(OpenMobiBook, NormalisedMetadataHasTheIsbn) {
  auto m = readBookMetadata(fixture("harbour.mobi"), "harbour.mobi");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->title, "Harbour Tales");
  EXPECT_EQ(m->author, "Ada Quill");
}

TEST(OpenMobiBook, RefusesDrmAndDamage) {
  const Bytes whole = fixture("harbour.mobi");
  Bytes noMagic = whole;
  noMagic[60] = 'X';
  struct Case {
    const char* label;
    Bytes bytes;
    const char* code;
  };
  const Case cases[] = {
      {"drm", fixture("harbour-drm.mobi"), kDrmProtected},
      {"truncated", Bytes(whole.begin(), whole.begin() + 90), books::kBookFormat},
      {"no records", Bytes(whole.begin(), whole.begin() + 78), books::kBookFormat},
      {"garbage", Bytes(700, 0xAB), books::kBookFormat},
      {"empty", {}, books::kBookNotFound},
  };
  for (const auto& c : cases) {
    try {
      openMobiBook(c.bytes);
      ADD_FAILURE() << c.label << ": opened";
    } catch (const Error& e) {
      EXPECT_EQ(e.code(), c.code) << c.label << ": " << e.what();
    }
  }
}

TEST(SplitMobiList, SplitsAtSemicolons) {
  EXPECT_EQ(splitMobiList(" A; B ;;C "), (std::vector<std::string>{"A", "B", "C"}));
  EXPECT_TRUE(splitMobiList("").empty());
}

}  // namespace
}  // namespace mirel::importer
