/*
 * Tests importBookPath and openBookPath on fixture books and on large files written by the tests.
 * They check that importing a path matches importing the same bytes, that the file is stored under
 * its hash, and that non-book paths are refused. They also cover opening a large EPUB entry by
 * entry, progress reports and cancellation, and failed comic conversions that must leave nothing
 * behind. Each test gets a fresh store in a temporary folder and a counting clock for timestamps.
 */
#include "core/import/import_path.h"

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zlib.h>

#include <fstream>

#include "core/books/archive.h"
#include "core/import/comic_archive.h"
#include "core/import/large_files_for_tests.h"
#include "core/import/test_files.h"
#include "core/storage/hash.h"
#include "core/storage/test_util.h"

namespace mirel::importer {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::fixture;
using testing::fixturePath;
using testing::writeLargeCb7;
using testing::writeLargeEpub;

fs::path booksFixture(const std::string& name) {
  return fs::path(MIREL_SOURCE_DIR) / "testdata" / "books" / name;
}

Bytes readFile(const fs::path& path) {
  const std::string text = mirel::testing::readAll(path);
  return Bytes(text.begin(), text.end());
}

// Counts regular files under `root` recursively. A root not yet created counts as 0, so a store
// that never wrote a file passes.
std::size_t storedFiles(const fs::path& root) {
  if (!fs::exists(root)) return 0;
  std::size_t n = 0;
  for (const auto& entry : fs::recursive_directory_iterator(root)) n += entry.is_regular_file();
  return n;
}

class ImportPathTest : public ::testing::Test {
 protected:
  ImportOptions options() {
    ImportOptions o;
    // Timestamps run 1001, 1002 and so on, so a record written again would carry a later time.
    o.now = [this] { return ++clock; };
    return o;
  }

  mirel::testing::TempDir dir;
  std::unique_ptr<LibraryStore> store = createWebLibraryStore(dir.path() / "data");
  std::int64_t clock = 1000;
};

TEST_F(ImportPathTest, AgreesWithImportingTheBytes) {
  struct Case {
    fs::path path;
    const char* format;
    const char* title;
  };
  // Two cases are converted on import: the .txt becomes an EPUB and the .cb7 a CBZ. Blank titles
  // are not checked.
  const Case cases[] = {
      {booksFixture("story-epub3.epub"), "EPUB", "The Lighthouse Keeper"},
      {fixturePath("tide.azw3"), "AZW3", "Tide Tables"},
      {fixturePath("tide-hybrid.mobi"), "MOBI", "Tide Tables"},
      {fixturePath("two-pages.pdf"), "PDF", ""},
      {fixturePath("comic.cbz"), "CBZ", "The Lighthouse & the Sea"},
      {booksFixture("zh-utf8.txt"), "EPUB", ""},
      {fixturePath("comic.cb7"), "CBZ", "The Lighthouse & the Sea"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path.filename().string());
    const ImportResult byPath = importBookPath(*store, c.path, options());
    ASSERT_TRUE(byPath.ok) << byPath.message;
    const json record = *store->getBook(byPath.hash);
    EXPECT_EQ(record["format"], c.format);
    if (*c.title) {
      EXPECT_EQ(record["title"], c.title);
    }

    // The same content sent whole finds the same record and leaves it be.
    const ImportResult byBytes =
        importBookFile(*store, {c.path.filename().string(), "", readFile(c.path)}, options());
    ASSERT_TRUE(byBytes.ok) << byBytes.message;
    EXPECT_EQ(byBytes.hash, byPath.hash);
    // The second import would stamp a later time, so an equal record shows it was left alone.
    EXPECT_EQ(*store->getBook(byPath.hash), record);
    // The stored file is as long as the path import reported.
    EXPECT_EQ(store->getBookFile(byPath.hash)->bytes.size(), byPath.fileSize);
  }
  // Every case is a different book, so each one adds a record.
  EXPECT_EQ(store->listBooks().size(), std::size(cases));
}

TEST_F(ImportPathTest, StoresTheFileUnderItsHash) {
  const fs::path path = fixturePath("tide.mobi");
  const ImportResult r = importBookPath(*store, path, options());
  ASSERT_TRUE(r.ok) << r.message;
  // The hash and the stored bytes both match the source file, so a MOBI is stored unconverted.
  EXPECT_EQ(r.hash, hashBlob(path));
  EXPECT_EQ(r.fileName, "tide.mobi");
  EXPECT_EQ(r.fileType, "application/x-mobipocket-ebook");
  EXPECT_EQ(store->getBookFile(r.hash)->bytes, fixture("tide.mobi"));
  const json record = *store->getBook(r.hash);
  EXPECT_EQ(record["author"], "Ines Harrow");
  EXPECT_EQ(record["primaryLanguage"], "fr");
  EXPECT_EQ(record["publisher"], "Gull Press");
}

TEST_F(ImportPathTest, RefusesWhatIsNotABookFile) {
  const fs::path folder = dir.path() / "a folder.epub";
  fs::create_directories(folder);
  const fs::path pipe = dir.path() / "pipe.epub";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  const fs::path junk = dir.path() / "junk.epub";
  // 4096 'x' bytes: small enough to be read whole and refused by the reader as an unsupported
  // type.
  mirel::testing::writeAll(junk, std::string(4096, 'x'));
  const fs::path brokenZip = dir.path() / "broken.epub";
  // Starts with the ZIP signature but holds no valid archive; the test requires only a failed
  // result with some message, not a particular code.
  mirel::testing::writeAll(brokenZip, "PK\3\4" + std::string(100, '\0'));
  struct Case {
    fs::path path;
    const char* code;
    const char* message;
  };
  const Case cases[] = {
      {dir.path() / "missing.epub", books::kBookNotFound, "File not found"},
      {folder, books::kUnsupportedType, "File type not supported"},
      // Refused from its status: opening a pipe would wait for a writer.
      {pipe, books::kUnsupportedType, "File type not supported"},
      {junk, books::kUnsupportedType, "File type not supported"},
      {brokenZip, nullptr, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path.filename().string());
    const ImportResult r = importBookPath(*store, c.path, options());
    EXPECT_FALSE(r.ok);
    EXPECT_FALSE(r.message.empty());
    if (c.code) {
      EXPECT_EQ(r.code, c.code);
    }
    if (c.message) {
      EXPECT_EQ(r.message, c.message);
    }
  }
  // None of the refusals stored a book or any file.
  EXPECT_TRUE(store->listBooks().empty());
  EXPECT_EQ(storedFiles(blobRoot(dir.path() / "data")), 0u);
}

TEST_F(ImportPathTest, ALargeEpubIsOpenedFromItsFileEntryByEntry) {
  const fs::path path = dir.path() / "deep.epub";
  // Over kWholeFileProbeBytes, so openBookPath slims the ZIP; the checks below expect three
  // sections, one of them a 40 MiB plate.
  writeLargeEpub(path, 2, 40u << 20);
  ASSERT_GT(fs::file_size(path), kWholeFileProbeBytes);
  const PathBook book = openBookPath(path);
  EXPECT_EQ(book.metadata.title, "Deep Water");
  EXPECT_EQ(book.metadata.author, "Ola Brine");
  ASSERT_EQ(book.opened.book.sections.size(), 3u);
  EXPECT_EQ(book.opened.book.sections[1].size, 40u << 20);  // the declared size, not the empty copy
  // The 16-byte cover is small enough to stay in the slim copy, unlike the plates.
  auto cover = book.opened.read(book.opened.book.coverHref);
  ASSERT_TRUE(cover);
  EXPECT_EQ(cover->bytes.size(), 16u);
  // A large entry is read from the file when asked for.
  auto plate = book.opened.read("OEBPS/plates/plate1.xhtml");
  ASSERT_TRUE(plate);
  // All 40 MiB come back from the file, down to the last byte.
  EXPECT_EQ(plate->bytes.size(), 40u << 20);
  EXPECT_EQ(plate->bytes.back(), 0);
}

TEST_F(ImportPathTest, ReportsProgressAndStopsWhenCancelled) {
  const fs::path path = dir.path() / "Harbour.cb7";
  writeLargeCb7(path, 3, std::size_t{2} << 20);
  struct Report {
    std::string phase;
    std::uint64_t done, total;
  };
  std::vector<Report> reports;
  ImportOptions o = options();
  o.onProgress = [&](const char* phase, std::uint64_t done, std::uint64_t total) {
    reports.push_back({phase, done, total});
  };

  // Cancelled while the archive is being converted: nothing is kept.
  o.cancelled = [&] { return !reports.empty(); };
  // The cancel check runs before each report: the first callback finds no report and adds one, and
  // the second finds it and throws. So exactly one "converting" report is made. The check at the
  // start of importBookPath also finds no report yet.
  const ImportResult stopped = importBookPath(*store, path, o);
  EXPECT_FALSE(stopped.ok);
  EXPECT_EQ(stopped.code, kImportCancelled);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].phase, "converting");
  EXPECT_TRUE(store->listBooks().empty());
  EXPECT_EQ(storedFiles(blobRoot(dir.path() / "data")), 0u);

  // Not cancelled: converting up to the archive's size, then copying up to
  // the converted file's, each never going back.
  reports.clear();
  o.cancelled = [] { return false; };
  const ImportResult done = importBookPath(*store, path, o);
  ASSERT_TRUE(done.ok) << done.message;
  ASSERT_GE(reports.size(), 4u);
  EXPECT_EQ(reports.front().phase, "converting");
  EXPECT_EQ(reports.back().phase, "copying");
  for (std::size_t i = 1; i < reports.size(); ++i) {
    if (reports[i].phase == reports[i - 1].phase) {
      EXPECT_GE(reports[i].done, reports[i - 1].done);
    }
    EXPECT_LE(reports[i].done, reports[i].total);
  }
  // The last report is the finished copy of the converted CBZ, whose size is the result's
  // fileSize.
  EXPECT_EQ(reports.back().done, done.fileSize);
  EXPECT_EQ(reports.back().total, done.fileSize);
}

TEST_F(ImportPathTest, AComicArchiveThatFailsLeavesNothing) {
  const Bytes whole = fixture("comic.cb7");
  struct Case {
    const char* file;
    Bytes bytes;
    const char* code;
    const char* key;
  };
  // The .cbr case holds the first half of the .cb7 fixture under a .cbr name and is expected to
  // fail as a general conversion failure.
  const Case cases[] = {
      {"locked.cb7", fixture("comic-encrypted.cb7"), kComicEncrypted, kComicEncryptedKey},
      {"empty.cb7", fixture("no-images.cb7"), kComicFailed, kComicFailedKey},
      {"cut.cbr", Bytes(whole.begin(), whole.begin() + whole.size() / 2), kComicFailed,
       kComicFailedKey},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const fs::path path = dir.path() / c.file;
    mirel::testing::writeAll(path, std::string(c.bytes.begin(), c.bytes.end()));
    const ImportResult r = importBookPath(*store, path, options());
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.code, c.code);
    EXPECT_EQ(r.errorKey, c.key);
  }
  // The failed conversions left no record and no file, scratch files included.
  EXPECT_TRUE(store->listBooks().empty());
  EXPECT_EQ(storedFiles(blobRoot(dir.path() / "data")), 0u);
}

}  // namespace
}  // namespace mirel::importer
