/*
 * Tests the ZIP reader and writer by round trips: archives built with writeStoredZip are opened
 * with ZipArchive::open, so each case checks both sides at once. The tests cover the exact error
 * code and message for unsafe names, each cap and non-ZIP input, a hostile bomb sent through
 * makeBook, the CRC-32 check value, and the ordering rules of StoredZipWriter.
 */
#include "core/books/archive.h"

#include <gtest/gtest.h>

#include "core/books/book.h"
#include "core/books/test_support.h"

namespace mirel::books {
namespace {

Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Returns "code: message" of the Error that open throws, or an empty string when the archive
// opens, so a test can compare the exact text.
std::string openError(const Bytes& zip, ZipLimits limits = {}) {
  try {
    ZipArchive::open(std::make_shared<const Bytes>(zip), limits);
  } catch (const Error& e) {
    return e.code() + ": " + e.what();
  }
  return "";
}

TEST(ZipArchive, WritesAndReadsBack) {
  Bytes zip = writeStoredZip(
      {{"mimetype", text("application/epub+zip")}, {"a/b.txt", text("hello")}, {"empty", {}}});
  auto archive = ZipArchive::open(std::make_shared<const Bytes>(zip));
  ASSERT_EQ(archive->entries().size(), 3u);
  EXPECT_EQ(archive->entries()[0].name, "mimetype");
  EXPECT_EQ(archive->read("a/b.txt"), text("hello"));
  EXPECT_EQ(archive->read("empty"), Bytes{});
  EXPECT_FALSE(archive->read("missing"));
  // The first entry's data starts at byte 38: readers sniff "mimetype" there.
  std::string head(zip.begin() + 30, zip.begin() + 58);
  // The expected text is the 8-byte name followed directly by the 20-byte content, which shows
  // that no extra field sits between the 30-byte local header and the data.
  EXPECT_EQ(head, "mimetypeapplication/epub+zip");
}

TEST(ZipArchive, RefusesUnsafeNames) {
  // Each name is refused when the archive is opened, before any entry is read.
  for (const char* name : {"../evil", "a/../../evil", "/etc/passwd", "C:evil"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(openError(writeStoredZip({{name, text("x")}})),
              std::string("book_format: Unsafe path in archive: ") + name);
  }
  // Backslashes are read as separators, so they cannot hide a "..".
  EXPECT_NE(openError(writeStoredZip({{"..\\evil", text("x")}})), "");
}

TEST(ZipArchive, Caps) {
  Bytes zip = writeStoredZip({{"a", Bytes(600, 'a')}, {"b", Bytes(600, 'b')}, {"c", text("c")}});
  // The entries unpack to 600 + 600 + 1 = 1201 bytes, over the 1000-byte total; the entry cap
  // names the first entry that is too large, "a".
  EXPECT_EQ(openError(zip, {.maxTotalBytes = 1000}),
            "book_too_large: Archive too large when unpacked");
  EXPECT_EQ(openError(zip, {.maxEntryBytes = 500}), "book_too_large: Archive entry too large: a");
  EXPECT_EQ(openError(zip, {.maxEntries = 2}), "book_too_large: Too many entries in archive");
  auto archive = ZipArchive::open(std::make_shared<const Bytes>(zip));
  // The per-read cap is inclusive: 600 bytes fail against 100 and pass at exactly 600.
  EXPECT_THROW(archive->read("a", 100), Error);
  EXPECT_EQ(archive->read("a", 600)->size(), 600u);
}

TEST(ZipArchive, BombIsRefusedBeforeUnpacking) {
  Bytes bomb = testing::readFile(testing::testdata("books/hostile/bomb.epub"));
  std::string code;
  try {
    makeBook(bomb);
  } catch (const Error& e) {
    code = e.code();
  }
  EXPECT_EQ(code, kBookTooLarge);
}

TEST(ZipArchive, NotAZip) {
  // The four signature bytes satisfy looksLikeZip, but they are not enough for open, which reports
  // a format error rather than a size error.
  EXPECT_EQ(openError(text("PK\x03\x04 broken")), "book_format: Not a readable ZIP archive");
  EXPECT_FALSE(looksLikeZip(text("PK")));
  EXPECT_TRUE(looksLikeZip(text("PK\x03\x04")));
}

TEST(Crc32, KnownValueWholeAndInPieces) {
  EXPECT_EQ(crc32(text("123456789")), 0xCBF43926u);
  // Passing the first checksum as `previous` carries the computation on, so "12345" then "6789"
  // gives the same value as the whole string.
  EXPECT_EQ(crc32(text("6789"), crc32(text("12345"))), 0xCBF43926u);
}

TEST(StoredZipWriter, HoldsEachEntryToItsAnnouncedSize) {
  Bytes out;
  StoredZipWriter writer(
      [&](std::span<const std::uint8_t> d) { out.insert(out.end(), d.begin(), d.end()); });
  writer.beginEntry("a.txt", crc32(text("abc")), 3);
  writer.append(text("ab"));
  // Two more bytes would exceed the three announced ones; the rejected call leaves one byte still
  // owed, which is why appending "c" later succeeds.
  EXPECT_THROW(writer.append(text("cd")), Error);
  EXPECT_THROW(writer.beginEntry("b.txt", 0, 0), Error);
  EXPECT_THROW(writer.finish(), Error);
  writer.append(text("c"));
  writer.finish();
  // Streaming gives exactly the bytes of the in-memory writer for the same entry.
  EXPECT_EQ(out, writeStoredZip({{"a.txt", text("abc")}}));
}

}  // namespace
}  // namespace mirel::books
