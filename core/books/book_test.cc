/*
 * Tests makeBook, normalizeMetadata and toJson against fixture books under testdata/books and
 * against hand-made byte strings. The fixtures cover EPUB 3, EPUB 2, a fixed-layout right-to-left
 * EPUB, FB2 in Windows-1251, FB2 inside a ZIP and a comic ZIP. Each test turns bytes into an
 * OpenedBook. It then checks the parsed Book fields, the normalised metadata, resources fetched
 * with OpenedBook::read and, in places, the JSON form. The helpers open and errorText wrap
 * makeBook, so a test can inspect either the result or the code and message of the Error it
 * throws.
 */
#include "core/books/book.h"

#include <gtest/gtest.h>

#include "core/books/archive.h"
#include "core/books/test_support.h"

namespace mirel::books {
namespace {

using testing::readFile;
using testing::testdata;

// Loads a fixture from testdata/books and parses it with makeBook. EXPECT_FALSE is used rather
// than ASSERT_FALSE because gtest's ASSERT macros may only be used in functions returning void. A
// missing fixture is therefore reported but still handed to makeBook.
OpenedBook open(const std::string& fixture, MakeBookOptions options = {}) {
  Bytes bytes = readFile(testdata("books/" + fixture));
  EXPECT_FALSE(bytes.empty()) << fixture;
  return makeBook(bytes, options);
}

// Returns the message of the Error that makeBook throws and stores its code in `code` when a
// pointer is given. When nothing is thrown it returns an empty string and leaves `code` untouched.
// Other exception types propagate to the test.
std::string errorText(std::span<const std::uint8_t> bytes, MakeBookOptions options = {},
                      std::string* code = nullptr) {
  try {
    makeBook(bytes, options);
  } catch (const Error& e) {
    if (code != nullptr) *code = e.code();
    return e.what();
  }
  return "";
}

TEST(MakeBook, Epub3FromPandoc) {
  OpenedBook opened = open("story-epub3.epub");
  const Book& book = opened.book;
  EXPECT_EQ(book.format, "EPUB");
  EXPECT_EQ(book.metadata.title, "The Lighthouse Keeper");
  ASSERT_EQ(book.metadata.authors.size(), 1u);
  EXPECT_EQ(book.metadata.authors[0].name, "Mara Quill");
  EXPECT_EQ(book.metadata.languages, std::vector<std::string>{"en"});
  ASSERT_EQ(book.metadata.series.size(), 1u);
  EXPECT_EQ(book.metadata.series[0].name, "Coastal Tales");
  EXPECT_EQ(book.metadata.series[0].position, "2");
  // The third section is the third spine item, so its CFI step is (2 + 1) * 2 = 6, giving "/6/6".
  ASSERT_EQ(book.sections.size(), 4u);
  EXPECT_EQ(book.sections[2].href, "EPUB/text/ch001.xhtml");
  EXPECT_EQ(book.sections[2].cfi, "/6/6");
  EXPECT_GT(book.sections[2].size, 0u);
  EXPECT_EQ(book.rendition.layout, "reflowable");
  ASSERT_FALSE(book.toc.empty());
  // Pandoc nests the chapters under the title entry or lists them flat.
  std::string labels;
  // Flattens the whole tree into "label|href;" pairs, so the search below works whichever nesting
  // Pandoc chose.
  std::function<void(const std::vector<TocItem>&)> collect = [&](const auto& items) {
    for (const TocItem& item : items) {
      labels += item.label + "|" + item.href + ";";
      collect(item.subitems);
    }
  };
  collect(book.toc);
  EXPECT_NE(labels.find("Chapter One|EPUB/text/ch001.xhtml"), std::string::npos) << labels;
  // The series position is the text "2" in the raw metadata; normalisation turns it into the
  // number 2.0.
  BookMetadata meta = normalizeMetadata(book.metadata);
  EXPECT_EQ(meta.identifier, "urn:isbn:9780000000002");
  EXPECT_EQ(meta.seriesIndex, 2.0);
  EXPECT_EQ(meta.publisher, "Mirel Test Press");
  auto chapter = opened.read("EPUB/text/ch001.xhtml");
  ASSERT_TRUE(chapter);
  EXPECT_EQ(chapter->mediaType, "application/xhtml+xml");
  // A path absent from the book gives an empty result rather than an exception.
  EXPECT_FALSE(opened.read("EPUB/text/missing.xhtml"));
}

TEST(MakeBook, Epub2TakesItsTableOfContentsFromTheNcx) {
  OpenedBook opened = open("story-epub2.epub");
  EXPECT_EQ(opened.book.metadata.title, "The Lighthouse Keeper");
  ASSERT_FALSE(opened.book.toc.empty());
  bool found = false;
  std::function<void(const std::vector<TocItem>&)> walk = [&](const auto& items) {
    for (const TocItem& item : items) {
      // Each "Chapter Two" entry overwrites `found`, so the last such entry in document order
      // decides the result.
      if (item.label == "Chapter Two") found = item.href.find("ch002.xhtml") != std::string::npos;
      walk(item.subitems);
    }
  };
  walk(opened.book.toc);
  EXPECT_TRUE(found);
}

TEST(MakeBook, FixedLayoutRightToLeftWithPageListLandmarksAndOverlays) {
  OpenedBook opened = open("fixed-rtl.epub");
  const Book& book = opened.book;
  EXPECT_TRUE(book.isFixedLayout());
  EXPECT_EQ(book.rendition.spread, "landscape");
  EXPECT_EQ(book.rendition.orientation, "portrait");
  EXPECT_EQ(book.dir, "rtl");
  // The cover path keeps its space unescaped, and the same text is used below to read the
  // resource.
  EXPECT_EQ(book.coverHref, "OEBPS/images/cover art.png");
  ASSERT_EQ(book.sections.size(), 3u);
  EXPECT_EQ(book.sections[0].mediaOverlay, "OEBPS/smil/page1.smil");
  EXPECT_EQ(book.sections[0].properties, std::vector<std::string>{"page-spread-right"});
  // A non-linear spine item is false here and is written as the string "no" in the JSON checked
  // further down.
  EXPECT_FALSE(book.sections[2].linear);
  ASSERT_EQ(book.pageList.size(), 2u);
  EXPECT_EQ(book.pageList[1].href, "OEBPS/text/page2.xhtml#p2");
  ASSERT_EQ(book.landmarks.size(), 2u);
  EXPECT_EQ(book.landmarks[1].type, std::vector<std::string>{"bodymatter"});
  ASSERT_EQ(book.toc.size(), 2u);
  EXPECT_EQ(book.toc[0].subitems.at(0).href, "OEBPS/text/page1.xhtml#panel");
  EXPECT_EQ(book.media.activeClass, "-epub-media-overlay-active");
  EXPECT_EQ(book.metadata.subtitle, "副題");
  EXPECT_EQ(book.metadata.titleSortAs, "Manga no Hon");
  ASSERT_EQ(book.metadata.translators.size(), 1u);
  EXPECT_EQ(book.metadata.translators[0].name, "Jane Roe");
  BookMetadata meta = normalizeMetadata(book.metadata);
  EXPECT_EQ(meta.author, "山田 太郎");
  EXPECT_EQ(meta.authorSort, "Yamada, Taro");
  EXPECT_EQ(meta.seriesName, "Night Trains");
  EXPECT_EQ(meta.seriesIndex, 4.5);
  EXPECT_EQ(meta.identifier, "urn:uuid:00000000-0000-4000-8000-000000000001");
  auto cover = opened.read(book.coverHref);
  ASSERT_TRUE(cover);
  EXPECT_EQ(cover->mediaType, "image/png");

  nlohmann::json json = toJson(book);
  EXPECT_EQ(json["dir"], "rtl");
  EXPECT_EQ(json["rendition"]["layout"], "pre-paginated");
  EXPECT_EQ(json["sections"][2]["linear"], "no");
  // The first spine item gets step (0 + 1) * 2 = 2 under the spine's "/6".
  EXPECT_EQ(json["sections"][0]["cfi"], "/6/2");
  EXPECT_EQ(json["cover"], "OEBPS/images/cover art.png");
  // In the JSON the series position stays the original text, while normalizeMetadata gives the
  // number 4.5.
  EXPECT_EQ(json["metadata"]["belongsTo"]["series"][0]["position"], "4.5");
  EXPECT_TRUE(json["fixedLayout"]);
}

TEST(MakeBook, Fb2InWindows1251) {
  OpenedBook opened = open("ru-cp1251.fb2");
  const Book& book = opened.book;
  EXPECT_EQ(book.format, "FB2");
  // The Windows-1251 source text is expected to come back as UTF-8 strings.
  EXPECT_EQ(book.metadata.title, "Тихая река");
  BookMetadata meta = normalizeMetadata(book.metadata);
  EXPECT_EQ(meta.author, "Иван Петров");
  EXPECT_EQ(meta.authorSort, "Петров, Иван");
  EXPECT_EQ(meta.seriesName, "Речные истории");
  EXPECT_EQ(meta.seriesIndex, 3.0);
  EXPECT_EQ(meta.identifier, "urn:isbn:978-5-00-000000-1");
  EXPECT_EQ(meta.language, "ru");
  EXPECT_EQ(meta.description, "Короткий рассказ для тестов.");
  ASSERT_EQ(book.sections.size(), 3u);  // two chapters and the notes
  EXPECT_EQ(book.toc[0].label, "Глава первая");
  EXPECT_EQ(book.coverHref, "binary/cover.png");
  auto cover = opened.read("binary/cover.png");
  ASSERT_TRUE(cover);
  EXPECT_EQ(cover->mediaType, "image/png");
  // Reads back the raw bytes of the cover that is embedded in the FB2 file.
  EXPECT_EQ(cover->bytes.at(1), 'P');
  auto first = opened.read(book.sections[0].href);
  ASSERT_TRUE(first);
  std::string page(first->bytes.begin(), first->bytes.end());
  EXPECT_NE(page.find("<em>медленно</em>"), std::string::npos);
  // The note reference points into the third generated page, which holds the notes.
  EXPECT_NE(page.find("href=\"section-0003.xhtml#n1\""), std::string::npos) << page;
}

TEST(MakeBook, FbzAndFb2Zip) {
  // With a name, the extension can identify the format; the next check shows the content alone
  // suffices.
  OpenedBook opened = open("river.fb2.zip", {.name = "river.fb2.zip"});
  EXPECT_EQ(opened.book.format, "FBZ");
  EXPECT_EQ(opened.book.metadata.title, "Тихая река");
  // Without a name the ZIP's content tells it apart from an EPUB.
  EXPECT_EQ(open("river.fb2.zip").book.format, "FBZ");
  // A plain FB2 file gives the same title that the EPUB fixtures carry.
  EXPECT_EQ(open("story.fb2").book.metadata.title, "The Lighthouse Keeper");
}

// The pages sort by the numbers in their names, so p10 follows p2 rather than coming before it as
// in plain string order.
TEST(MakeBook, ComicPagesInNumericOrder) {
  OpenedBook opened = open("pages.cbz", {.name = "My Comic.cbz"});
  const Book& book = opened.book;
  EXPECT_EQ(book.format, "CBZ");
  EXPECT_TRUE(book.isFixedLayout());
  EXPECT_EQ(book.metadata.title, "My Comic");
  ASSERT_EQ(book.sections.size(), 3u);
  EXPECT_EQ(book.sections[0].id, "p1.png");
  EXPECT_EQ(book.sections[1].id, "p2.png");
  EXPECT_EQ(book.sections[2].id, "p10.png");
  EXPECT_EQ(book.coverHref, "p1.png");
  auto page = opened.read(book.sections[0].href);
  ASSERT_TRUE(page);
  std::string doc(page->bytes.begin(), page->bytes.end());
  // Each comic page is a generated document whose image refers to the page file one directory up.
  EXPECT_NE(doc.find("src=\"../p1.png\""), std::string::npos);
}

TEST(MakeBook, DetectionByContentAndErrors) {
  struct Case {
    std::string name;
    std::string bytes;
    std::string code;
    std::string message;
  };
  std::string pdf = "%PDF-1.7\n";
  // Places the BOOKMOBI marker after 60 filler bytes.
  std::string mobi(60, 'x');
  mobi += "BOOKMOBI and more";
  // An empty message means only the error code is checked for that case.
  std::vector<Case> cases = {
      {"empty", "", kBookNotFound, "File not found"},
      {"plain text", "just words", kUnsupportedType, "File type not supported"},
      {"pdf without reader", pdf, kNotAvailable, ""},
      {"mobi without reader", mobi, kNotAvailable, ""},
      {"truncated zip", std::string("PK\x03\x04\x14\0\0\0", 8), kBookFormat, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string code;
    Bytes bytes(c.bytes.begin(), c.bytes.end());
    // Every case claims the name book.epub, so the expected codes show that detection goes by
    // content rather than by name.
    std::string text = errorText(bytes, {.name = "book.epub"}, &code);
    EXPECT_EQ(code, c.code);
    if (!c.message.empty()) {
      EXPECT_EQ(text, c.message);
    }
  }
  // Given readers are used for their formats.
  MakeBookOptions options;
  // A stub PDF reader that returns a book marked "PDF", used to show that makeBook hands PDF bytes
  // to the given reader.
  options.readers.pdf = [](std::span<const std::uint8_t>) {
    OpenedBook book;
    book.book.format = "PDF";
    return book;
  };
  Bytes pdfBytes(pdf.begin(), pdf.end());
  EXPECT_EQ(makeBook(pdfBytes, options).book.format, "PDF");
}

TEST(MakeBook, ZipWithoutContainerIsAnInvalidEpub) {
  // A valid ZIP that lacks the EPUB container file is rejected with kBookFormat and an exact
  // message.
  Bytes zip = writeStoredZip({{"readme.txt", Bytes{'h', 'i'}}});
  std::string code;
  EXPECT_EQ(errorText(zip, {}, &code), "Invalid EPUB: missing META-INF/container.xml");
  EXPECT_EQ(code, kBookFormat);
}

TEST(NormalizeMetadata, IsbnSchemesAndSeriesText) {
  RawMetadata raw;
  raw.identifier = "uid-1";
  // The alternative identifier with scheme "ISBN" wins over the plain identifier and gains the
  // "urn:isbn:" prefix.
  raw.altIdentifiers = {{"", "uid-1"}, {"ISBN", "123"}};
  raw.series = {{"S", "not a number"}};
  // Author names are joined with ", "; the empty sort key of B does not drop that author.
  raw.authors = {{"A", "a", {}}, {"B", "", {}}};
  BookMetadata meta = normalizeMetadata(raw);
  EXPECT_EQ(meta.identifier, "urn:isbn:123");
  EXPECT_EQ(meta.author, "A, B");
  EXPECT_EQ(meta.seriesName, "S");
  // A series position that is not a number leaves the series name set but no index.
  EXPECT_FALSE(meta.seriesIndex);
  // An alternative that already holds an ISBN URN, listed first, is kept exactly as written, in
  // upper case, ahead of the "isbn" scheme entry.
  raw.altIdentifiers = {{"", "URN:ISBN:999"}, {"isbn", "123"}};
  EXPECT_EQ(normalizeMetadata(raw).identifier, "URN:ISBN:999");
  raw.altIdentifiers.clear();
  // With no alternatives, the plain identifier is used unchanged.
  EXPECT_EQ(normalizeMetadata(raw).identifier, "uid-1");
}

}  // namespace
}  // namespace mirel::books

namespace mirel::books {
namespace {

// Feeds invalid UTF-8 into the title and into a section's id and href. The expected strings show
// the bad bytes replaced, so nlohmann's dump, which would otherwise throw, succeeds for both the
// whole book and the metadata alone.
TEST(BookJson, TextsAreAlwaysValidUtf8) {
  Book book;
  book.format = "CBZ";
  book.metadata.title = "bad \xFF\xFE title";
  book.sections.push_back({"p\xC3", "a/\xE2\x82", "image/png", 1, true, "/6/2", "", {}});
  std::string dumped = toJson(book).dump();  // throws on invalid UTF-8
  EXPECT_NE(dumped.find("bad \xEF\xBF\xBD\xEF\xBF\xBD title"), std::string::npos);
  EXPECT_NE(dumped.find("p\xEF\xBF\xBD"), std::string::npos);
  EXPECT_NE(toJson(book.metadata).dump().find("bad"), std::string::npos);
}

}  // namespace
}  // namespace mirel::books
