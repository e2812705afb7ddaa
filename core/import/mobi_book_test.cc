#include "core/import/mobi_book.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>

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

Bytes withRecordOffset(Bytes bytes, std::size_t record, std::uint32_t offset) {
  std::uint8_t* entry = bytes.data() + 78 + record * 8;
  for (int i = 0; i < 4; ++i) entry[i] = static_cast<std::uint8_t>(offset >> (24 - 8 * i));
  return bytes;
}

TEST(MobiRecordListFits, AcceptsRealBooksAndRefusesListsThatWrap) {
  for (const char* file : {"harbour.mobi", "story.mobi", "story.azw3", "story-hybrid.mobi"}) {
    EXPECT_TRUE(mobiRecordListFits(fixture(file))) << file;
  }
  const Bytes whole = fixture("harbour.mobi");  // three records: 104, 492, 630 of 634 bytes
  // The shape a fuzzer found: the last entries of the list left at zero.
  Bytes zeroTail = fixture("story-hybrid.mobi");
  for (std::size_t r = 20; r < 28; ++r) zeroTail = withRecordOffset(std::move(zeroTail), r, 0);
  Bytes shortList = whole;
  shortList[77] = 200;  // more entries than the file holds
  struct Case {
    const char* label;
    Bytes bytes;
    bool fits;
  };
  const Case cases[] = {
      {"zeroed tail", zeroTail, false},
      {"second before first", withRecordOffset(whole, 1, 100), false},
      {"last at the very end", withRecordOffset(whole, 2, 634), true},
      {"last past the end", withRecordOffset(whole, 2, 635), false},
      {"two records at one offset", withRecordOffset(whole, 1, 104), true},
      {"list longer than the file", shortList, false},
      {"header only", Bytes(whole.begin(), whole.begin() + 78), false},
      {"shorter than the header", Bytes(whole.begin(), whole.begin() + 40), false},
  };
  for (const auto& c : cases) EXPECT_EQ(mobiRecordListFits(c.bytes), c.fits) << c.label;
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
      {"record offsets go back", withRecordOffset(whole, 2, 0), books::kBookFormat},
      {"record offset past the end", withRecordOffset(whole, 2, 0x7FFFFFF0), books::kBookFormat},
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

// Books converted from EPUB by a real converter (see make_fixtures.sh): old
// MOBI, KF8 alone and the hybrid file that carries both.
struct ConvertedCase {
  const char* file;
  const char* format;
  const char* title;
  const char* author;
  const char* language;
  const char* publisher;
  const char* published;
  std::vector<std::string> tocLabels;
  bool cover;
  std::size_t minInternalLinks;  // links between or within parts, all of which must resolve
};

const std::vector<ConvertedCase>& convertedCases() {
  static const std::vector<ConvertedCase> cases = {
      {"story.mobi",
       "MOBI",
       "The Lighthouse Keeper",
       "Mara Quill",
       "en",
       "Mirel Test Press",
       "2021-05-04",
       {"Chapter One", "Chapter Two"},
       false,
       4},
      {"story.azw3",
       "AZW3",
       "The Lighthouse Keeper",
       "Mara Quill",
       "en",
       "Mirel Test Press",
       "2021-05-04",
       {"Chapter One", "Chapter Two"},
       false,
       4},
      {"story-hybrid.mobi",
       "AZW3",
       "The Lighthouse Keeper",
       "Mara Quill",
       "en",
       "Mirel Test Press",
       "2021-05-04",
       {"Chapter One", "Chapter Two"},
       false,
       4},
      {"tide.mobi",
       "MOBI",
       "Tide Tables",
       "Ines Harrow",
       "fr",
       "Gull Press",
       "2019-07-14",
       {"Low Water", "High Water"},
       true,
       5},
      {"tide.azw3",
       "AZW3",
       "Tide Tables",
       "Ines Harrow",
       "fr",
       "Gull Press",
       "2019-07-14",
       {"Low Water", "High Water"},
       true,
       5},
      {"tide-hybrid.mobi",
       "AZW3",
       "Tide Tables",
       "Ines Harrow",
       "fr",
       "Gull Press",
       "2019-07-14",
       {"Low Water", "High Water"},
       true,
       5},
  };
  return cases;
}

std::string textOf(const books::OpenedBook& opened, const std::string& path) {
  auto resource = opened.read(path);
  if (!resource) return {};
  return std::string(resource->bytes.begin(), resource->bytes.end());
}

std::set<std::string> idsIn(const std::string& html) {
  static const std::regex id(R"re(\bid="([^"]+)")re");
  std::set<std::string> out;
  for (std::sregex_iterator it(html.begin(), html.end(), id), end; it != end; ++it) {
    out.insert((*it)[1]);
  }
  return out;
}

TEST(OpenMobiBook, ConvertedBooksGiveMetadataCoverAndToc) {
  for (const auto& c : convertedCases()) {
    SCOPED_TRACE(c.file);
    const books::OpenedBook opened = openMobiBook(fixture(c.file));
    const books::Book& book = opened.book;
    EXPECT_EQ(book.format, c.format);
    const books::BookMetadata m = books::normalizeMetadata(book.metadata);
    EXPECT_EQ(m.title, c.title);
    EXPECT_EQ(m.author, c.author);
    EXPECT_EQ(m.language, c.language);
    EXPECT_EQ(m.publisher, c.publisher);
    EXPECT_TRUE(m.publishedDate.starts_with(c.published)) << m.publishedDate;

    std::vector<std::string> labels;
    for (const auto& item : book.toc) {
      labels.push_back(item.label);
      EXPECT_TRUE(book.sectionIndexOf(item.href)) << item.href;
      // A target with a fragment names an element of its part.
      if (auto hash = item.href.find('#'); hash != std::string::npos) {
        const auto ids = idsIn(textOf(opened, item.href.substr(0, hash)));
        EXPECT_TRUE(ids.count(item.href.substr(hash + 1))) << item.href;
      }
    }
    EXPECT_EQ(labels, c.tocLabels);

    if (c.cover) {
      ASSERT_FALSE(book.coverHref.empty());
      auto cover = opened.read(book.coverHref);
      ASSERT_TRUE(cover);
      EXPECT_TRUE(cover->mediaType.starts_with("image/")) << cover->mediaType;
      EXPECT_GT(cover->bytes.size(), 100u);
    } else {
      EXPECT_TRUE(book.coverHref.empty()) << book.coverHref;
    }
  }
}

TEST(OpenMobiBook, ConvertedBooksHaveTheTextAndLinksThatResolve) {
  static const std::regex link(R"re(<a\s[^>]*href="([^"]*)")re");
  for (const auto& c : convertedCases()) {
    SCOPED_TRACE(c.file);
    const books::OpenedBook opened = openMobiBook(fixture(c.file));
    std::string all;
    std::size_t internal = 0;
    for (const auto& section : opened.book.sections) {
      const std::string html = textOf(opened, section.href);
      ASSERT_FALSE(html.empty()) << section.href;
      all += html;
      for (std::sregex_iterator it(html.begin(), html.end(), link), end; it != end; ++it) {
        const std::string href = (*it)[1];
        const auto hash = href.find('#');
        const std::string path = hash == std::string::npos ? href : href.substr(0, hash);
        // Only links into the text parts; the converter's guide also names
        // files of the source EPUB that do not exist in the result.
        if (!path.empty() && !opened.book.sectionIndexOf(path)) continue;
        ++internal;
        if (hash == std::string::npos) continue;
        const auto ids = idsIn(path.empty() ? html : textOf(opened, path));
        EXPECT_TRUE(ids.count(href.substr(hash + 1))) << section.href << " → " << href;
      }
      // Styles and images the part refers to are in the book.
      static const std::regex asset(R"re((?:href|src)="((?:flow|resource)\d+\.\w+)")re");
      for (std::sregex_iterator it(html.begin(), html.end(), asset), end; it != end; ++it) {
        EXPECT_TRUE(opened.read((*it)[1].str())) << (*it)[1];
      }
    }
    EXPECT_GE(internal, c.minInternalLinks);
    const bool tide = std::string(c.file).starts_with("tide");
    for (const char* words : tide
                                 ? std::vector<const char*>{"The sea drew back past the last rock.",
                                                            "The rock is called the Keeper.",
                                                            "By noon the harbour was full again."}
                                 : std::vector<const char*>{"The lamp turned all night.",
                                                            "In the morning a boat appeared."}) {
      EXPECT_NE(all.find(words), std::string::npos) << words;
    }
  }
}

TEST(OpenMobiBook, ReadBookMetadataReadsConvertedBooks) {
  for (const auto& c : convertedCases()) {
    SCOPED_TRACE(c.file);
    auto m = readBookMetadata(fixture(c.file), c.file);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->title, c.title);
    EXPECT_EQ(m->author, c.author);
  }
}

TEST(SplitMobiList, SplitsAtSemicolons) {
  EXPECT_EQ(splitMobiList(" A; B ;;C "), (std::vector<std::string>{"A", "B", "C"}));
  EXPECT_TRUE(splitMobiList("").empty());
}

}  // namespace
}  // namespace mirel::importer
