/*
 * Tests the ComicInfo.xml reader and the JSON field mappers. Each builds a small stored ZIP around
 * hand-written XML and checks the field rules, the UTF-8 repair and the inputs that yield nothing.
 * The JSON checks confirm that only present values are copied.
 */
#include "core/import/book_fields.h"

#include <gtest/gtest.h>

#include "core/books/archive.h"
#include "core/import/date_parse.h"
#include "core/import/test_files.h"

namespace mirel::importer {
namespace {

using nlohmann::json;
using testing::bytesOf;
using testing::fixture;

// A page entry comes before the XML so the archive looks like a comic, and path lets a case put
// the XML in a folder.
Bytes zipWithComicInfo(const std::string& xml, const std::string& path = "ComicInfo.xml") {
  return books::writeStoredZip({{"p1.png", bytesOf("x")}, {path, bytesOf(xml)}});
}

TEST(ReadComicInfo, MapsTheFixture) {
  auto m = readComicInfo(fixture("comic.cbz"));
  ASSERT_TRUE(m);
  EXPECT_EQ(m->title, "The Lighthouse & the Sea");
  EXPECT_EQ(m->seriesName, "Harbour Tales");
  EXPECT_EQ(m->seriesIndex, 3.0);
  EXPECT_EQ(m->author, "Ada Quill");
  EXPECT_EQ(m->publisher, "Gull & Tern");
  EXPECT_EQ(m->subjects, (std::vector<std::string>{"Adventure", "Sea"}));
  EXPECT_EQ(m->publishedDate, "2021-03");
  EXPECT_EQ(m->language, "en");
}

TEST(ReadComicInfo, FieldRules) {
  struct Case {
    const char* label;
    std::string xml;
    std::function<void(const books::BookMetadata&)> check;
  };
  // Several strings omit the closing </ComicInfo>, since the reader needs only each field's own
  // closing tag.
  const Case cases[] = {
      {"penciller when no writer, case-insensitive tags",
       "<comicinfo><PENCILLER> Bo </PENCILLER><title>T</title></comicinfo>",
       [](const auto& m) {
         EXPECT_EQ(m.author, "Bo");
         EXPECT_EQ(m.title, "T");
       }},
      {"url author dropped", "<ComicInfo><Writer>https://scans.example</Writer><Title>T</Title>",
       [](const auto& m) { EXPECT_EQ(m.author, ""); }},
      {"full date padded", "<ComicInfo><Year>999</Year><Month>12</Month><Day>7</Day></ComicInfo>",
       [](const auto& m) { EXPECT_EQ(m.publishedDate, "999-12-07"); }},
      {"day needs a month", "<ComicInfo><Year>2020</Year><Day>7</Day></ComicInfo>",
       [](const auto& m) { EXPECT_EQ(m.publishedDate, "2020"); }},
      {"numeric references and web identifier",
       "<ComicInfo><Title>&#77;&#x69;r&lt;a&gt;</Title><Web>https://x.example/1</Web>",
       [](const auto& m) {
         EXPECT_EQ(m.title, "Mir<a>");
         EXPECT_EQ(m.identifier, "https://x.example/1");
       }},
      {"gtin over web", "<ComicInfo><GTIN>9781234567897</GTIN><Web>w</Web><Number>x</Number>",
       [](const auto& m) {
         EXPECT_EQ(m.identifier, "9781234567897");
         // "x" is not a number, so Number sets no series index.
         EXPECT_FALSE(m.seriesIndex);
       }},
      {"entities stay text", "<!DOCTYPE x [<!ENTITY a \"boom\">]><ComicInfo><Title>&a;</Title>",
       [](const auto& m) { EXPECT_EQ(m.title, "&a;"); }},
  };
  for (const auto& c : cases) {
    // Each case puts the XML one folder deep, which also checks the base-name lookup.
    auto m = readComicInfo(zipWithComicInfo(c.xml, "Vol 1/ComicInfo.xml"));
    // The label names the case whose XML produced no metadata.
    ASSERT_TRUE(m) << c.label;
    SCOPED_TRACE(c.label);
    c.check(*m);
  }
}

TEST(ReadComicInfo, InvalidUtf8BecomesReplacementCharacters) {
  // A stray Latin-1 byte, a truncated sequence and an encoded surrogate.
  auto m = readComicInfo(zipWithComicInfo(
      "<ComicInfo><Title>Caf\xE9</Title><Writer>Ann \xE4\xB8</Writer>"
      "<Genre>\xED\xA0\x80, Sea</Genre><Summary>\xE4\xB8\xAD ok</Summary></ComicInfo>"));
  ASSERT_TRUE(m);
  EXPECT_EQ(m->title, "Caf\uFFFD");
  EXPECT_EQ(m->author, "Ann \uFFFD\uFFFD");
  EXPECT_EQ(m->subjects, (std::vector<std::string>{"\uFFFD\uFFFD\uFFFD", "Sea"}));
  EXPECT_EQ(m->description, "\u4E2D ok");
  // Copying the repaired title into publisher sends it through bookMetaFields. nlohmann's dump
  // throws on invalid UTF-8 by default, so no throw shows that the repair reaches the JSON.
  m->publisher = m->title;
  EXPECT_NO_THROW(bookMetaFields(*m).dump());
}

TEST(ReadComicInfo, NothingWithoutUsableInfo) {
  // A white-space title trims to empty, so no field counts. The two-byte "PK" fails the four-byte
  // minimum, and the PDF fails the signature check.
  EXPECT_FALSE(readComicInfo(zipWithComicInfo("<ComicInfo><Title> </Title></ComicInfo>")));
  EXPECT_FALSE(readComicInfo(books::writeStoredZip({{"p.png", bytesOf("x")}})));
  EXPECT_FALSE(readComicInfo(bytesOf("PK")));
  EXPECT_FALSE(readComicInfo(fixture("two-pages.pdf")));
}

TEST(BookMetaFields, CopiesOnlyPresentValues) {
  books::BookMetadata m;
  m.title = "Ignored here";
  m.author = "A, B";
  m.language = "fr";
  m.seriesName = "  The Series ";
  m.seriesIndex = 2.5;
  m.publishedDate = "1999";
  m.identifier = "urn:isbn:123";
  // The title is absent from the expected object. groupName keeps the spaces, while groupId is
  // trimmed and lower-cased.
  EXPECT_EQ(bookMetaFields(m), (json{{"author", "A, B"},
                                     {"primaryLanguage", "fr"},
                                     {"identifier", "urn:isbn:123"},
                                     {"groupName", "  The Series "},
                                     {"groupId", "the series"},
                                     {"seriesIndex", 2.5},
                                     {"publishedAt", utcMs(1999, 1, 1)}}));
  m = {};
  // An unparseable date adds no publishedAt, leaving only tags.
  m.publishedDate = "sometime";
  m.subjects = {"x"};
  EXPECT_EQ(bookMetaFields(m), (json{{"tags", {"x"}}}));
}

TEST(OpdsBookFields, SameRulesForCatalogEntries) {
  // The integer 1 among subjects is dropped, and the integer seriesIndex comes back as 4.0.
  const json entry = {{"publisher", "P"},    {"summary", "S"},   {"subjects", {"a", 1, "b"}},
                      {"seriesName", "Ser"}, {"seriesIndex", 4}, {"published", "2001-02-03"}};
  EXPECT_EQ(opdsBookFields(entry), (json{{"publisher", "P"},
                                         {"description", "S"},
                                         {"tags", {"a", "b"}},
                                         {"groupName", "Ser"},
                                         {"groupId", "ser"},
                                         {"seriesIndex", 4.0},
                                         {"publishedAt", utcMs(2001, 2, 3)}}));
  // An array is not an entry, so it gives an empty object.
  EXPECT_EQ(opdsBookFields(json::array()), json::object());
}

}  // namespace
}  // namespace mirel::importer
