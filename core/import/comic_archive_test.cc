/*
 * Exercises the comic-to-CBZ conversion against fixture archives. It checks the output name and
 * media type, natural page order, and byte-for-byte repeatability pinned to a content hash. It
 * checks that the streaming file path agrees with the in-memory path, and which error code each
 * failure raises. It also confirms that no external decompressor is launched, and covers the
 * image-header reader and the natural path comparison.
 */
#include "core/import/comic_archive.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "core/books/archive.h"
#include "core/import/test_files.h"
#include "core/storage/hash.h"
#include "core/storage/test_util.h"

namespace mirel::importer {
namespace {

namespace fs = std::filesystem;
using testing::bytesOf;
using testing::fixture;

// Lists entry names in the order they are stored in the zip, so tests can assert the page order
// the conversion wrote.
std::vector<std::string> entryNames(const Bytes& zip) {
  auto archive = books::ZipArchive::open(std::make_shared<const Bytes>(zip));
  std::vector<std::string> names;
  for (const auto& e : archive->entries()) names.push_back(e.name);
  return names;
}

TEST(ComicArchiveToCbz, SortsPagesNaturallyAndLowerCasesExtensions) {
  const ConvertedFile cbz = comicArchiveToCbz(fixture("comic.cb7"), "Harbour Tales 3.CB7");
  EXPECT_EQ(cbz.name, "Harbour Tales 3.cbz");
  EXPECT_EQ(cbz.type, "application/vnd.comicbook+zip");
  // ComicInfo.xml comes first, then pages by numeric value ignoring case (1, 2, 10), while each
  // name keeps its own case.
  EXPECT_EQ(entryNames(cbz.bytes),
            (std::vector<std::string>{"ComicInfo.xml", "Page1.jpg", "page2.png", "page10.png"}));
  auto archive = books::ZipArchive::open(std::make_shared<const Bytes>(cbz.bytes));
  EXPECT_EQ(archive->read("page2.png"), fixture("pages-page2.png"));
}

TEST(ComicArchiveToCbz, GivesTheSameBytesEveryTime) {
  // Pinned: a change here would give re-imported comics a new hash (a duplicate book).
  const ConvertedFile first = comicArchiveToCbz(fixture("comic.cb7"), "a.cb7");
  // The two calls differ only in the display name, so equal bytes show the name does not reach the
  // archive contents.
  const ConvertedFile second = comicArchiveToCbz(fixture("comic.cb7"), "b.cb7");
  EXPECT_EQ(first.bytes, second.bytes);
  EXPECT_EQ(hashBlob(first.bytes),
            "1ba4f0022152e29b60444ac1cfc937791a5eeb1238f5cb4e2c7834a883e947e5");
}

TEST(ComicArchiveFileToCbz, GivesTheBytesOfTheConversionInMemory) {
  mirel::testing::TempDir dir;
  // A .cbz input is also run through both paths, and each must give exactly the in-memory bytes.
  for (const char* name : {"comic.cb7", "comic.cbz"}) {
    SCOPED_TRACE(name);
    const fs::path output = dir.path() / "out.cbz";
    const ConvertedFile file = comicArchiveFileToCbz(testing::fixturePath(name), "Harbour.cb7",
                                                     output, dir.path() / "spool");
    const ConvertedFile memory = comicArchiveToCbz(fixture(name), "Harbour.cb7");
    EXPECT_EQ(file.name, memory.name);
    EXPECT_EQ(file.type, memory.type);
    // The file variant writes its archive to output and leaves the returned bytes empty.
    EXPECT_TRUE(file.bytes.empty());
    EXPECT_EQ(bytesOf(mirel::testing::readAll(output)), memory.bytes);
  }
  // And fails as it does.
  EXPECT_THROW(comicArchiveFileToCbz(testing::fixturePath("comic-encrypted.cb7"), "x.cb7",
                                     dir.path() / "out.cbz", dir.path() / "spool"),
               EncryptedComicError);
  // A 100-byte total is below the fixture's pages, so the streaming path must also stop with
  // kComicFailed.
  ComicLimits small;
  small.maxTotalSize = 100;
  try {
    comicArchiveFileToCbz(testing::fixturePath("comic.cb7"), "x.cb7", dir.path() / "out.cbz",
                          dir.path() / "spool", small);
    ADD_FAILURE() << "converted";
  } catch (const Error& e) {
    EXPECT_EQ(e.code(), kComicFailed);
  }
}

TEST(ComicArchiveToCbz, RefusesEncryptedArchives) {
  for (const char* name : {"comic-encrypted.cb7", "comic-locked-names.cb7"}) {
    EXPECT_THROW(comicArchiveToCbz(fixture(name), name), EncryptedComicError) << name;
  }
}

TEST(ComicArchiveToCbz, FailsOrdinarilyOnBadArchives) {
  const Bytes whole = fixture("comic.cb7");
  struct Case {
    const char* label;
    Bytes bytes;
  };
  const Case cases[] = {
      {"no images", fixture("no-images.cb7")},
      {"truncated", Bytes(whole.begin(), whole.begin() + whole.size() / 2)},
      {"garbage", bytesOf("this is not an archive at all")},
      {"empty", {}},
  };
  for (const auto& c : cases) {
    // EncryptedComicError is caught before Error because it derives from it; in the other order an
    // encrypted report would count as an ordinary failure.
    try {
      comicArchiveToCbz(c.bytes, "x.cbr");
      ADD_FAILURE() << c.label << ": converted";
    } catch (const EncryptedComicError&) {
      ADD_FAILURE() << c.label << ": reported as encrypted";
    } catch (const Error& e) {
      EXPECT_EQ(e.code(), kComicFailed) << c.label;
    }
  }
}

TEST(ComicArchiveToCbz, StopsAtTheLimits) {
  const Bytes archive = fixture("comic.cb7");
  ComicLimits few;
  // Two entries are fewer than the fixture's four pages plus ComicInfo.xml, so the entry limit
  // trips.
  few.maxEntries = 2;
  ComicLimits small;
  small.maxTotalSize = 100;
  ComicLimits tinyPages;
  tinyPages.maxImagePixels = 5;  // the 3 × 2 page is "absurd" here
  for (const auto& limits : {few, small, tinyPages}) {
    try {
      comicArchiveToCbz(archive, "x.cb7", limits);
      ADD_FAILURE() << "converted";
    } catch (const Error& e) {
      EXPECT_EQ(e.code(), kComicFailed);
    }
  }
}

TEST(ComicArchiveToCbz, NeverStartsADecompressionProgram) {
  // Archives whose magic names a compressor libarchive would run from PATH.
  const fs::path bin = fs::temp_directory_path() / ("mirel-fake-bin-" + std::to_string(getpid()));
  fs::create_directories(bin);
  const fs::path marker = bin / "started";
  for (const char* program : {"lrzip", "grzip", "lzop"}) {
    // Each fake program touches the marker and drains its input, so any launch leaves evidence
    // whether or not it is fed data.
    std::ofstream(bin / program) << "#!/bin/sh\ntouch '" << marker.string()
                                 << "'\ncat >/dev/null\n";
    fs::permissions(bin / program, fs::perms::owner_all);
  }
  const std::string oldPath = getenv("PATH") ? getenv("PATH") : "";
  // With PATH holding only the fake folder, any compressor started must be one of these scripts;
  // PATH is restored before the marker is checked.
  setenv("PATH", bin.c_str(), 1);
  const std::string padding(64, 'a');
  const std::string magics[] = {
      std::string("LRZI\0\x06", 6) + std::string(18, '\0'),
      std::string("GRZipII\0\x02\x04:)", 12),
      std::string("\x89LZO\0\r\n\x1a\n", 9),
  };
  for (const auto& magic : magics) {
    try {
      comicArchiveToCbz(bytesOf(magic + padding), "x.cbr");
      ADD_FAILURE() << "converted";
    } catch (const Error& e) {
      EXPECT_EQ(e.code(), kComicFailed);
    }
  }
  setenv("PATH", oldPath.c_str(), 1);
  // No marker means none of the three programs was started for any input.
  EXPECT_FALSE(fs::exists(marker));
  fs::remove_all(bin);
}

TEST(ImageSize, ReadsHeaders) {
  auto png = imageSize(fixture("pages-page10.png"));
  ASSERT_TRUE(png);
  EXPECT_EQ(png->width, 3u);
  EXPECT_EQ(png->height, 2u);
  auto jpeg = imageSize(fixture("pages-Page1.jpg"));
  ASSERT_TRUE(jpeg);
  EXPECT_EQ(jpeg->width, 4u);
  EXPECT_EQ(jpeg->height, 4u);
  // Four bytes are too short to hold a GIF's dimensions, and SVG is not a header the reader
  // handles, so both give nothing.
  EXPECT_FALSE(imageSize(bytesOf("GIF8")));
  EXPECT_FALSE(imageSize(bytesOf("<svg/>")));
}

TEST(NaturalPathLess, NumbersByValueIgnoringCaseAndAccents) {
  EXPECT_TRUE(naturalPathLess("page2.png", "Page10.png"));
  // Accents and case fold away, so these names compare by their numbers; "b" against "A" is false
  // because "a" sorts first once case is ignored.
  EXPECT_TRUE(naturalPathLess("écho 1", "Echo 2"));
  EXPECT_FALSE(naturalPathLess("b", "A"));
}

}  // namespace
}  // namespace mirel::importer
