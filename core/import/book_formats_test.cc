/*
 * Table-driven tests for the file-name rules: format codes from the last extension, stripping one
 * known extension and the picker filter. They also cover fixed-layout and reopen codes, archives
 * that need conversion, audio detection and URL-like authors.
 */
#include "core/import/book_formats.h"

#include <gtest/gtest.h>

namespace mirel::importer {
namespace {

TEST(FormatFromFilename, MapsTheLastExtensionCaseInsensitively) {
  struct Case {
    const char* name;
    std::optional<std::string> format;
  };
  // "x.epub.pdf" shows that only the last extension counts. "x.markdown" has no format, although
  // stripBookFileExtension removes that extension.
  const Case cases[] = {{"a.epub", "EPUB"},      {"A.MOBI", "MOBI"},
                        {"x.azw", "AZW"},        {"x.AzW3", "AZW3"},
                        {"story.fb2", "FB2"},    {"s.fbz", "FBZ"},
                        {"s.FB2.ZIP", "FBZ"},    {"c.cbz", "CBZ"},
                        {"doc.pdf", "PDF"},      {"n.txt", "TXT"},
                        {"r.md", "MD"},          {"a.zip", std::nullopt},
                        {"c.cbr", std::nullopt}, {"noext", std::nullopt},
                        {"x.epub.pdf", "PDF"},   {"x.markdown", std::nullopt}};
  for (const auto& c : cases) EXPECT_EQ(formatFromFilename(c.name), c.format) << c.name;
}

TEST(StripBookFileExtension, RemovesOneKnownExtensionAndTrims) {
  // Trimming happens after the suffix test, so the trailing space keeps ".EPUB" from matching. In
  // the next line, the space before the dot is trimmed after removal.
  EXPECT_EQ(stripBookFileExtension("  My Book.EPUB "), "My Book.EPUB");
  EXPECT_EQ(stripBookFileExtension("My Book .epub"), "My Book");
  EXPECT_EQ(stripBookFileExtension("a.tar.cb7"), "a.tar");
  EXPECT_EQ(stripBookFileExtension("notes.markdown"), "notes");
  EXPECT_EQ(stripBookFileExtension("x.pdf.pdf"), "x.pdf");
  EXPECT_EQ(stripBookFileExtension("photo.jpg"), "photo.jpg");
}

TEST(HasAcceptedExtension, OnlyThePickersExtensions) {
  // Names without an accepted suffix, like "/etc/passwd" or "key.pem", are refused.
  // "archive.txt.gz" shows that only the final suffix counts.
  const std::pair<const char*, bool> cases[] = {
      {"/books/Tide.EPUB", true},  {"notes.txt", true},       {"/a/b/comic.cb7", true},
      {"talk.m4b", true},          {"/etc/passwd", false},    {"/home/u/.bashrc", false},
      {"key.pem", false},          {"archive.txt.gz", false}, {".txt", false},
      {"/books/dir.epub/", false},
  };
  for (const auto& [name, accepted] : cases)
    EXPECT_EQ(hasAcceptedExtension(name), accepted) << name;
}

TEST(FixedLayout, IsPdfAndCbzOnly) {
  EXPECT_TRUE(isFixedLayout("PDF"));
  EXPECT_TRUE(isFixedLayout("CBZ"));
  EXPECT_FALSE(isFixedLayout("EPUB"));
  EXPECT_FALSE(isFixedLayout("pdf"));
}

TEST(ReopenExtension, FollowsTheFormatTable) {
  EXPECT_EQ(reopenExtension("FBZ"), "fb2.zip");
  EXPECT_EQ(reopenExtension("AZW3"), "azw3");
  EXPECT_EQ(reopenExtension("???"), "epub");
}

TEST(ArchiveComicKind, OnlyArchivesThatNeedConversion) {
  EXPECT_EQ(archiveComicKind("Vol 1.CBR"), "cbr");
  EXPECT_EQ(archiveComicKind("v.cb7"), "cb7");
  // CBZ is already the target format, so it needs no conversion.
  EXPECT_EQ(archiveComicKind("v.cbz"), std::nullopt);
}

TEST(IsAudioFile, ByTypeOrName) {
  EXPECT_TRUE(isAudioFile("x.bin", "audio/mpeg"));
  EXPECT_TRUE(isAudioFile("Chapter 1.M4B"));
  EXPECT_TRUE(isAudioFile("take.wave"));
  EXPECT_FALSE(isAudioFile("book.epub", "application/epub+zip"));
}

TEST(LooksLikeUrl, NeedsASchemeOrWwwAndMore) {
  EXPECT_TRUE(looksLikeUrl("  https://example.org"));
  EXPECT_TRUE(looksLikeUrl("WWW.example.org"));
  EXPECT_FALSE(looksLikeUrl("http://"));
  EXPECT_FALSE(looksLikeUrl("www. spaced"));
  // Text before the prefix makes it an ordinary author name.
  EXPECT_FALSE(looksLikeUrl("Jane www.example.org"));
  EXPECT_EQ(displayAuthor("http://scans.example"), "");
  EXPECT_EQ(displayAuthor("Jane Doe"), "Jane Doe");
  EXPECT_EQ(displayTitle("Dune.epub"), "Dune");
}

}  // namespace
}  // namespace mirel::importer
