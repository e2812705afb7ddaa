#include "core/import/import_path.h"

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zlib.h>

#include <fstream>

#include "core/books/archive.h"
#include "core/import/comic_archive.h"
#include "core/import/test_files.h"
#include "core/storage/hash.h"
#include "core/storage/test_util.h"

namespace mirel::importer {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::fixture;
using testing::fixturePath;

fs::path booksFixture(const std::string& name) {
  return fs::path(MIREL_SOURCE_DIR) / "testdata" / "books" / name;
}

Bytes readFile(const fs::path& path) {
  const std::string text = mirel::testing::readAll(path);
  return Bytes(text.begin(), text.end());
}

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
    EXPECT_EQ(*store->getBook(byPath.hash), record);
    EXPECT_EQ(store->getBookFile(byPath.hash)->bytes.size(), byPath.fileSize);
  }
  EXPECT_EQ(store->listBooks().size(), std::size(cases));
}

TEST_F(ImportPathTest, StoresTheFileUnderItsHash) {
  const fs::path path = fixturePath("tide.mobi");
  const ImportResult r = importBookPath(*store, path, options());
  ASSERT_TRUE(r.ok) << r.message;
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
  mirel::testing::writeAll(junk, std::string(4096, 'x'));
  const fs::path brokenZip = dir.path() / "broken.epub";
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
  EXPECT_TRUE(store->listBooks().empty());
  EXPECT_EQ(storedFiles(blobRoot(dir.path() / "data")), 0u);
}

// ---------------------------------------------------------------------------
// A large EPUB written entry by entry: small package, navigation, chapter
// and cover, then stored filler entries of zeros written as holes, so the
// file is large without using the disk.

class ZipFileWriter {
 public:
  explicit ZipFileWriter(const fs::path& path) : out_(path, std::ios::binary | std::ios::trunc) {}

  void add(const std::string& name, std::string_view data) {
    const auto crc = static_cast<std::uint32_t>(
        ::crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
    header(name, crc, data.size());
    out_.write(data.data(), static_cast<std::streamsize>(data.size()));
  }

  void addZeros(const std::string& name, std::uint32_t size) {
    const std::string zeros(1 << 20, '\0');
    uLong crc = ::crc32(0, nullptr, 0);
    for (std::uint32_t left = size; left > 0;) {
      const std::uint32_t n = std::min<std::uint32_t>(left, zeros.size());
      crc = ::crc32(crc, reinterpret_cast<const Bytef*>(zeros.data()), n);
      left -= n;
    }
    header(name, static_cast<std::uint32_t>(crc), size);
    out_.seekp(size, std::ios::cur);
  }

  void finish() {
    const auto start = static_cast<std::uint32_t>(out_.tellp());
    for (const auto& e : central_) {
      put32(0x02014b50);
      put16(20);
      put16(20);
      put16(0);
      put16(0);
      put16(0);
      put16(0x21);
      put32(e.crc);
      put32(e.size);
      put32(e.size);
      put16(static_cast<std::uint16_t>(e.name.size()));
      put16(0);
      put16(0);
      put16(0);
      put16(0);
      put32(0);
      put32(e.offset);
      out_ << e.name;
    }
    const auto end = static_cast<std::uint32_t>(out_.tellp());
    put32(0x06054b50);
    put16(0);
    put16(0);
    put16(static_cast<std::uint16_t>(central_.size()));
    put16(static_cast<std::uint16_t>(central_.size()));
    put32(end - start);
    put32(start);
    put16(0);
    out_.close();
  }

 private:
  struct Entry {
    std::string name;
    std::uint32_t crc;
    std::uint32_t size;
    std::uint32_t offset;
  };

  void header(const std::string& name, std::uint32_t crc, std::uint64_t size) {
    central_.push_back(
        {name, crc, static_cast<std::uint32_t>(size), static_cast<std::uint32_t>(out_.tellp())});
    put32(0x04034b50);
    put16(20);
    put16(0);
    put16(0);
    put16(0);
    put16(0x21);
    put32(crc);
    put32(static_cast<std::uint32_t>(size));
    put32(static_cast<std::uint32_t>(size));
    put16(static_cast<std::uint16_t>(name.size()));
    put16(0);
    out_ << name;
  }
  void put16(std::uint16_t v) {
    const char b[2] = {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)};
    out_.write(b, 2);
  }
  void put32(std::uint32_t v) {
    put16(static_cast<std::uint16_t>(v & 0xFFFF));
    put16(static_cast<std::uint16_t>(v >> 16));
  }

  std::ofstream out_;
  std::vector<Entry> central_;
};

void writeLargeEpub(const fs::path& path, int fillers, std::uint32_t fillerSize) {
  ZipFileWriter zip(path);
  zip.add("mimetype", "application/epub+zip");
  zip.add("META-INF/container.xml",
          R"(<?xml version="1.0"?><container version="1.0" )"
          R"(xmlns="urn:oasis:names:tc:opendocument:xmlns:container"><rootfiles>)"
          R"(<rootfile full-path="OEBPS/content.opf" media-type="application/oebps-package+xml"/>)"
          R"(</rootfiles></container>)");
  std::string manifest;
  std::string spine;
  for (int i = 0; i < fillers; ++i) {
    const std::string n = std::to_string(i);
    manifest += "<item id=\"f" + n + "\" href=\"plates/plate" + n +
                ".xhtml\" media-type=\"application/xhtml+xml\"/>";
    spine += "<itemref idref=\"f" + n + "\"/>";
  }
  zip.add("OEBPS/content.opf",
          R"(<?xml version="1.0"?><package xmlns="http://www.idpf.org/2007/opf" version="3.0" )"
          R"(unique-identifier="id"><metadata xmlns:dc="http://purl.org/dc/elements/1.1/">)"
          R"(<dc:identifier id="id">urn:uuid:deep</dc:identifier><dc:title>Deep Water</dc:title>)"
          R"(<dc:creator>Ola Brine</dc:creator><dc:language>nb</dc:language>)"
          R"(<meta name="cover" content="cover"/></metadata><manifest>)"
          R"(<item id="nav" href="nav.xhtml" media-type="application/xhtml+xml" properties="nav"/>)"
          R"(<item id="c1" href="c1.xhtml" media-type="application/xhtml+xml"/>)"
          R"(<item id="cover" href="cover.png" media-type="image/png" properties="cover-image"/>)" +
              manifest + R"(</manifest><spine><itemref idref="c1"/>)" + spine +
              "</spine></package>");
  zip.add("OEBPS/nav.xhtml",
          R"(<?xml version="1.0"?><html xmlns="http://www.w3.org/1999/xhtml" )"
          R"(xmlns:epub="http://www.idpf.org/2007/ops"><body><nav epub:type="toc"><ol>)"
          R"(<li><a href="c1.xhtml">One</a></li></ol></nav></body></html>)");
  zip.add("OEBPS/c1.xhtml",
          R"(<?xml version="1.0"?><html xmlns="http://www.w3.org/1999/xhtml"><body>)"
          R"(<p>The water was deep.</p></body></html>)");
  zip.add("OEBPS/cover.png", std::string_view("\x89PNG\r\n\x1a\n0000IHDR", 16));
  for (int i = 0; i < fillers; ++i) {
    zip.addZeros("OEBPS/plates/plate" + std::to_string(i) + ".xhtml", fillerSize);
  }
  zip.finish();
}

std::uint64_t statusKb(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.starts_with(field)) return std::stoull(line.substr(std::strlen(field)));
  }
  return 0;
}

TEST_F(ImportPathTest, ALargeEpubIsOpenedFromItsFileEntryByEntry) {
  const fs::path path = dir.path() / "deep.epub";
  writeLargeEpub(path, 2, 40u << 20);
  ASSERT_GT(fs::file_size(path), kWholeFileProbeBytes);
  const PathBook book = openBookPath(path);
  EXPECT_EQ(book.metadata.title, "Deep Water");
  EXPECT_EQ(book.metadata.author, "Ola Brine");
  ASSERT_EQ(book.opened.book.sections.size(), 3u);
  EXPECT_EQ(book.opened.book.sections[1].size, 40u << 20);  // the declared size, not the empty copy
  auto cover = book.opened.read(book.opened.book.coverHref);
  ASSERT_TRUE(cover);
  EXPECT_EQ(cover->bytes.size(), 16u);
  // A large entry is read from the file when asked for.
  auto plate = book.opened.read("OEBPS/plates/plate1.xhtml");
  ASSERT_TRUE(plate);
  EXPECT_EQ(plate->bytes.size(), 40u << 20);
  EXPECT_EQ(plate->bytes.back(), 0);
}

TEST_F(ImportPathTest, A500MegabyteFileNeedsFarLessMemory) {
  const fs::path path = dir.path() / "huge.epub";
  writeLargeEpub(path, 3, 175u << 20);
  ASSERT_GE(fs::file_size(path), std::uint64_t{500} << 20);

  // Resets the process's peak resident size, so earlier tests do not count.
  {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
  }
  const std::uint64_t before = statusKb("VmRSS:");
  ASSERT_LE(statusKb("VmHWM:"), before + 1024) << "the peak could not be reset";

  const ImportResult r = importBookPath(*store, path, options());
  const std::uint64_t peakKb = statusKb("VmHWM:");
  ASSERT_TRUE(r.ok) << r.message;
  EXPECT_EQ(r.fileSize, fs::file_size(path));
  EXPECT_EQ(store->getBook(r.hash)->value("title", ""), "Deep Water");
  EXPECT_EQ(store->fileInfo(r.hash)->size, fs::file_size(path));
  EXPECT_LT(peakKb - before, 64u * 1024) << "peak " << peakKb << " kB, before " << before << " kB";
}

// A CB7 of `pages` stored (uncompressed) PNG pages of `pageSize` bytes each:
// a 3 × 2 header, then zeros.
void writeLargeCb7(const fs::path& path, int pages, std::size_t pageSize) {
  archive* a = archive_write_new();
  ASSERT_EQ(archive_write_set_format_7zip(a), ARCHIVE_OK);
  ASSERT_EQ(archive_write_set_options(a, "7zip:compression=store"), ARCHIVE_OK);
  ASSERT_EQ(archive_write_open_filename(a, path.c_str()), ARCHIVE_OK);
  std::vector<std::uint8_t> chunk(1 << 20, 0);
  const std::uint8_t header[24] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0, 13,
                                   'I',  'H', 'D', 'R', 0,    0,    0,    3,    0, 0, 0, 2};
  for (int i = 0; i < pages; ++i) {
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, ("page" + std::to_string(pages - i) + ".png").c_str());
    archive_entry_set_filetype(entry, AE_IFREG);
    archive_entry_set_perm(entry, 0644);
    archive_entry_set_size(entry, static_cast<la_int64_t>(pageSize));
    ASSERT_EQ(archive_write_header(a, entry), ARCHIVE_OK);
    archive_entry_free(entry);
    for (std::size_t at = 0; at < pageSize; at += chunk.size()) {
      std::fill(chunk.begin(), chunk.end(), 0);
      if (at == 0) std::copy(std::begin(header), std::end(header), chunk.begin());
      const std::size_t n = std::min(chunk.size(), pageSize - at);
      ASSERT_EQ(archive_write_data(a, chunk.data(), n), static_cast<la_ssize_t>(n));
    }
  }
  ASSERT_EQ(archive_write_close(a), ARCHIVE_OK);
  archive_write_free(a);
}

TEST_F(ImportPathTest, ALargeComicArchiveIsConvertedWithoutHoldingIt) {
  const fs::path path = dir.path() / "Big Harbour.cb7";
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
  EXPECT_EQ(r.fileName, "Big Harbour.cbz");
  EXPECT_EQ(store->getBook(r.hash)->value("format", ""), "CBZ");

  // Pages in natural order, whole, under the hash of the stored file.
  const fs::path stored = *store->bookFilePath(r.hash);
  EXPECT_EQ(hashBlob(stored), r.hash);
  std::vector<std::string> names;
  archive* a = archive_read_new();
  archive_read_support_format_zip(a);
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
  EXPECT_TRUE(store->listBooks().empty());
  EXPECT_EQ(storedFiles(blobRoot(dir.path() / "data")), 0u);
}

// A one-page PDF whose header comment pads it to `padding` bytes, with a
// correct cross-reference table, so the file is large but well formed.
void writeLargePdf(const fs::path& path, std::size_t padding) {
  std::string pdf = "%PDF-1.4\n%" + std::string(padding, 'p') + "\n";
  const std::string content = "BT /F1 24 Tf 72 700 Td (Hello) Tj ET";
  const std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
      "/Resources << /Font << /F1 5 0 R >> >> >>",
      "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
      "<< /Title (Scanned Charts) /Author (Ola Brine) >>",
  };
  std::vector<std::size_t> offsets;
  for (std::size_t i = 0; i < objects.size(); ++i) {
    offsets.push_back(pdf.size());
    pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const std::size_t xref = pdf.size();
  pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (std::size_t offset : offsets) {
    char line[24];
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
    pdf += line;
  }
  pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) +
         " /Root 1 0 R /Info 6 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  mirel::testing::writeAll(path, pdf);
}

TEST_F(ImportPathTest, ALargePdfIsReadFromItsFile) {
  const fs::path path = dir.path() / "charts.pdf";
  writeLargePdf(path, 48u << 20);
  ASSERT_GT(fs::file_size(path), kWholeFileProbeBytes);
  {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
  }
  const std::uint64_t before = statusKb("VmRSS:");
  const PathBook book = openBookPath(path);
  EXPECT_LT(statusKb("VmHWM:") - before, 24u * 1024);
  EXPECT_EQ(book.metadata.title, "Scanned Charts");
  EXPECT_EQ(book.metadata.author, "Ola Brine");
  ASSERT_EQ(book.opened.book.sections.size(), 1u);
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
