// Imports of large files stay within a memory bound: the process's own
// peak, so these run outside any sanitizer (cmake/MirelTargets.cmake).
#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include "core/books/archive.h"
#include "core/import/comic_archive.h"
#include "core/import/import_path.h"
#include "core/import/large_files_for_tests.h"
#include "core/storage/hash.h"
#include "core/storage/test_util.h"

namespace mirel::importer {
namespace {

namespace fs = std::filesystem;
using testing::writeLargeCb7;
using testing::writeLargeEpub;
using testing::writeLargePdf;

// Reads a kB figure from /proc/self/status. For the line starting with `field`, such as "VmHWM:
// 51200 kB", it returns 51200, because stoull skips the spaces and stops at " kB". A missing field
// gives 0.
std::uint64_t statusKb(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.starts_with(field)) return std::stoull(line.substr(std::strlen(field)));
  }
  return 0;
}

class ImportMemoryTest : public ::testing::Test {
 protected:
  // Each import gets a timestamp from a counter starting after 1000, so no result depends on the
  // wall clock.
  ImportOptions options() {
    ImportOptions o;
    o.now = [this] { return ++clock; };
    return o;
  }

  mirel::testing::TempDir dir;
  std::unique_ptr<LibraryStore> store = createWebLibraryStore(dir.path() / "data");
  std::int64_t clock = 1000;
};

TEST_F(ImportMemoryTest, A500MegabyteFileNeedsFarLessMemory) {
  const fs::path path = dir.path() / "huge.epub";
  writeLargeEpub(path, 3, 175u << 20);
  ASSERT_GE(fs::file_size(path), std::uint64_t{500} << 20);

  // Resets the process's peak resident size, so earlier tests do not count.
  {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
  }
  // VmRSS right after the reset is the baseline; VmHWM must then lie within 1 MiB of it for the
  // peak measured later to mean anything.
  const std::uint64_t before = statusKb("VmRSS:");
  ASSERT_LE(statusKb("VmHWM:"), before + 1024) << "the peak could not be reset";

  const ImportResult r = importBookPath(*store, path, options());
  const std::uint64_t peakKb = statusKb("VmHWM:");
  ASSERT_TRUE(r.ok) << r.message;
  // The stored file has the source's size: it is copied, not converted.
  EXPECT_EQ(r.fileSize, fs::file_size(path));
  EXPECT_EQ(store->getBook(r.hash)->value("title", ""), "Deep Water");
  EXPECT_EQ(store->fileInfo(r.hash)->size, fs::file_size(path));
  // The bound is 64 MiB (64 × 1024 kB) above the resident size before the import, for a file over
  // 500 MiB, so the file cannot have been held whole.
  EXPECT_LT(peakKb - before, 64u * 1024) << "peak " << peakKb << " kB, before " << before << " kB";
}

TEST_F(ImportMemoryTest, ALargeComicArchiveIsConvertedWithoutHoldingIt) {
  const fs::path path = dir.path() / "Big Harbour.cb7";
  // The checks below expect four pages of 64 MiB each, 256 MiB in all.
  writeLargeCb7(path, 4, std::size_t{64} << 20);
  ASSERT_GE(fs::file_size(path), std::uint64_t{256} << 20);
  {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
  }
  const std::uint64_t before = statusKb("VmRSS:");
  const ImportResult r = importBookPath(*store, path, options());
  const std::uint64_t peakKb = statusKb("VmHWM:");
  ASSERT_TRUE(r.ok) << r.message;
  EXPECT_LT(peakKb - before, 64u * 1024) << "peak " << peakKb << " kB, before " << before << " kB";
  // The conversion renames the comic to .cbz, and the record says CBZ.
  EXPECT_EQ(r.fileName, "Big Harbour.cbz");
  EXPECT_EQ(store->getBook(r.hash)->value("format", ""), "CBZ");

  // Pages in natural order, whole, under the hash of the stored file.
  const fs::path stored = *store->bookFilePath(r.hash);
  // The hash names the converted file as stored, not the .cb7 source.
  EXPECT_EQ(hashBlob(stored), r.hash);
  std::vector<std::string> names;
  archive* a = archive_read_new();
  archive_read_support_format_zip(a);
  // Reads the stored CBZ with libarchive in 64 KiB blocks and checks each entry's size from its
  // header.
  ASSERT_EQ(archive_read_open_filename(a, stored.c_str(), 1 << 16), ARCHIVE_OK);
  archive_entry* entry = nullptr;
  while (archive_read_next_header(a, &entry) == ARCHIVE_OK) {
    names.push_back(archive_entry_pathname(entry));
    EXPECT_EQ(archive_entry_size(entry), std::int64_t{64} << 20);
  }
  archive_read_free(a);
  EXPECT_EQ(names, (std::vector<std::string>{"page1.png", "page2.png", "page3.png", "page4.png"}));
  // No conversion files are left behind.
  EXPECT_TRUE(fs::is_empty(blobRoot(dir.path() / "data") / "tmp"));
}

TEST_F(ImportMemoryTest, ALargePdfIsReadFromItsFile) {
  const fs::path path = dir.path() / "charts.pdf";
  writeLargePdf(path, 48u << 20);
  // At 48 MiB the PDF is above kWholeFileProbeBytes (16 MiB), so openBookPath opens it by path.
  ASSERT_GT(fs::file_size(path), kWholeFileProbeBytes);
  {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
  }
  const std::uint64_t before = statusKb("VmRSS:");
  const PathBook book = openBookPath(path);
  // A peak under 24 MiB, half the file's size, shows the file was not read whole while opening.
  EXPECT_LT(statusKb("VmHWM:") - before, 24u * 1024);
  EXPECT_EQ(book.metadata.title, "Scanned Charts");
  EXPECT_EQ(book.metadata.author, "Ola Brine");
  ASSERT_EQ(book.opened.book.sections.size(), 1u);
  // The single section, read through the opened book, still yields the page's text.
  auto page = book.opened.read(book.opened.book.sections[0].href);
  ASSERT_TRUE(page);
  EXPECT_NE(std::string(page->bytes.begin(), page->bytes.end()).find("Hello"), std::string::npos);

  const ImportResult r = importBookPath(*store, path, options());
  ASSERT_TRUE(r.ok) << r.message;
  EXPECT_EQ(store->getBook(r.hash)->value("format", ""), "PDF");
  EXPECT_EQ(store->getBook(r.hash)->value("title", ""), "Scanned Charts");
}

}  // namespace
}  // namespace mirel::importer
