/*
 * Tests importBookFile end to end against a web library store in a temporary folder, inspecting
 * the stored record, the stored file and the hashes asked for completion. The helper enables
 * enrichment and records each hash passed to startEnrich instead of going online. It also gives a
 * clock that advances by one per reading. Cases cover comics, PDF, MOBI, CB7 and text conversion,
 * re-import and revival by hash, audio, a table of failures that must store nothing, and
 * readBookMetadata.
 */
#include "core/import/import_book.h"

#include <gtest/gtest.h>

#include "core/books/archive.h"
#include "core/import/test_files.h"
#include "core/storage/hash.h"
#include "core/storage/test_util.h"

namespace mirel::importer {
namespace {

using nlohmann::json;
using testing::bytesOf;
using testing::fixture;

class ImportBookTest : public ::testing::Test {
 protected:
  ImportResult import(const std::string& name, Bytes bytes, std::string type = {}) {
    ImportOptions options;
    // Starts at 1000, so the first timestamp read is 1001 and later ones keep rising.
    options.now = [this] { return ++clock; };
    options.enrichOnline = true;
    options.startEnrich = [this](const std::string& hash) { enriched.push_back(hash); };
    return importBookFile(*store, {name, std::move(type), std::move(bytes)}, options);
  }

  mirel::testing::TempDir dir;
  // Declared after dir, so the store is created after the folder and destroyed before it.
  std::unique_ptr<LibraryStore> store = createWebLibraryStore(dir.path());
  std::int64_t clock = 1000;
  std::vector<std::string> enriched;
};

TEST_F(ImportBookTest, StoresAComicWithItsComicInfo) {
  const Bytes cbz = fixture("comic.cbz");
  // A .cbz is stored as picked, so the hash is the fixture's own, and title, author, group and
  // index come from its ComicInfo.
  const ImportResult r = import("Harbour Tales 3.cbz", cbz);
  ASSERT_TRUE(r.ok) << r.message;
  EXPECT_EQ(r.hash, hashBlob(cbz));
  EXPECT_FALSE(r.audio);
  const json book = *store->getBook(r.hash);
  EXPECT_EQ(book["format"], "CBZ");
  EXPECT_EQ(book["title"], "The Lighthouse & the Sea");
  EXPECT_EQ(book["author"], "Ada Quill");
  EXPECT_EQ(book["groupName"], "Harbour Tales");
  EXPECT_EQ(book["seriesIndex"], 3.0);
  EXPECT_EQ(book["readingStatus"], "reading");
  // Equal because recordImportedBook reads the clock once per new record.
  EXPECT_EQ(book["createdAt"], book["updatedAt"]);
  EXPECT_EQ(store->getBookFile(r.hash)->bytes, cbz);
  EXPECT_EQ(enriched, (std::vector<std::string>{r.hash}));
}

TEST_F(ImportBookTest, ReimportKeepsTheRecordAndRestoresTheFile) {
  const Bytes pdf = fixture("two-pages.pdf");
  const ImportResult first = import("atlas.pdf", pdf);
  ASSERT_TRUE(first.ok) << first.message;
  json edited = *store->getBook(first.hash);
  edited["title"] = "My own title";
  edited["progress"] = json::array({3, 10});
  store->putBook(edited);

  // Another name with an upper-case extension but the same bytes gives the same hash, so the
  // edited record must come back unchanged.
  const ImportResult second = import("atlas copy.PDF", pdf);
  ASSERT_TRUE(second.ok);
  EXPECT_EQ(second.hash, first.hash);
  EXPECT_EQ(*store->getBook(first.hash), edited);
  EXPECT_EQ(store->listBooks().size(), 1u);
  EXPECT_EQ(enriched.size(), 1u);  // only the new record asks for completion
}

TEST_F(ImportBookTest, RevivesADeletedRecord) {
  const ImportResult first = import("atlas.pdf", fixture("two-pages.pdf"));
  json record = *store->getBook(first.hash);
  // Any non-null deletedAt hides the record from listBooks.
  record["deletedAt"] = 5;
  record["title"] = "Kept title";
  store->putBook(record);
  ASSERT_TRUE(store->listBooks().empty());

  ASSERT_TRUE(import("atlas.pdf", fixture("two-pages.pdf")).ok);
  const json revived = *store->getBook(first.hash);
  EXPECT_TRUE(revived["deletedAt"].is_null());
  EXPECT_EQ(revived["reincarnation"], 1);
  // The revival keeps the record's own title rather than reading metadata again.
  EXPECT_EQ(revived["title"], "Kept title");
  EXPECT_EQ(store->listBooks().size(), 1u);
}

TEST_F(ImportBookTest, PdfMetadataBecomesTheRecord) {
  const ImportResult r = import("scan.pdf", fixture("two-pages.pdf"));
  ASSERT_TRUE(r.ok) << r.message;
  const json book = *store->getBook(r.hash);
  EXPECT_EQ(book["format"], "PDF");
  EXPECT_EQ(book["title"], "A Small Atlas");
  EXPECT_EQ(book["author"], "Mira Vell");
  EXPECT_EQ(book["description"], "Maps of nowhere");
  EXPECT_EQ(store->getBookFile(r.hash)->info.type, "application/pdf");
}

TEST_F(ImportBookTest, ConvertsCb7ToADeterministicCbz) {
  const ImportResult first = import("Harbour.cb7", fixture("comic.cb7"));
  ASSERT_TRUE(first.ok) << first.message;
  EXPECT_EQ(first.fileName, "Harbour.cbz");
  EXPECT_EQ(first.fileType, "application/vnd.comicbook+zip");
  EXPECT_EQ(store->getBook(first.hash)->at("format"), "CBZ");
  EXPECT_EQ(hashBlob(store->getBookFile(first.hash)->bytes), first.hash);
  // Another name with the same archive: the conversion must give identical bytes, so the hash
  // repeats.
  EXPECT_EQ(import("again.CB7", fixture("comic.cb7")).hash, first.hash);
}

TEST_F(ImportBookTest, FailuresStoreNothing) {
  const Bytes pdf = fixture("two-pages.pdf");
  // A valid stored ZIP whose entry's unpacked size is then overwritten with the same four bytes in
  // two places.
  Bytes bomb = books::writeStoredZip({{"page1.png", bytesOf("tiny")}});
  // An entry that claims 3 GiB once unpacked, in its local header and in the directory.
  const std::size_t central = bomb.size() - 22 - (46 + 9);
  for (std::size_t at : {std::size_t{22}, central + 24}) {
    bomb[at] = 0x00, bomb[at + 1] = 0x00, bomb[at + 2] = 0x00, bomb[at + 3] = 0xC0;
  }
  struct Case {
    const char* name;
    Bytes bytes;
    std::string errorKey;
    std::string message;  // empty: any
  };
  // Keyed cases come from the comic conversion; the .cbz cases expect no key, so their refusal
  // does not come through the keyed comic answers.
  const Case cases[] = {
      {"locked.cb7", fixture("comic-encrypted.cb7"), kComicEncryptedKey,
       "This comic archive is password-protected and can’t be opened."},
      {"names.cb7", fixture("comic-locked-names.cb7"), kComicEncryptedKey, ""},
      {"empty.cb7", fixture("no-images.cb7"), kComicFailedKey,
       "Couldn’t open this comic archive. Try converting it to CBZ (ZIP)."},
      {"fake.cbr", bytesOf("Rar!\x1a\x07\x00 but nothing after"), kComicFailedKey, ""},
      {"mystery.bin", bytesOf("just some words, no format at all"), "", "File type not supported"},
      {"nothing.epub", {}, "", "File not found"},
      {"cut.pdf", Bytes(pdf.begin(), pdf.begin() + 300), "", ""},
      {"slip.cbz", books::writeStoredZip({{"../../evil.png", bytesOf("x")}}), "", ""},
      {"bomb.cbz", bomb, "", ""},
      {"noimages.cbz", books::writeStoredZip({{"notes.txt", bytesOf("x")}}), "", ""},
      {"fake.mobi", Bytes(100, 'x'), "", "File type not supported"},
  };
  // All cases share one store, so the checks after the loop catch a write by any of them.
  for (const auto& c : cases) {
    const ImportResult r = import(c.name, c.bytes);
    EXPECT_FALSE(r.ok) << c.name;
    EXPECT_EQ(r.errorKey, c.errorKey) << c.name;
    if (!c.message.empty()) {
      EXPECT_EQ(r.message, c.message) << c.name;
    }
    // Cases without a fixed message still need some text to show.
    EXPECT_FALSE(r.message.empty()) << c.name;
  }
  EXPECT_TRUE(store->listBooks().empty());
  EXPECT_TRUE(store->cachedAudioKeys("").empty());  // no file of any key was stored
  EXPECT_TRUE(enriched.empty());
}

// The MOBI's own metadata fills publisher and identifier; the DRM fixture, named .azw3, fails with
// its code and message and leaves one book.
TEST_F(ImportBookTest, MobiImportsAndDrmIsRefused) {
  const ImportResult r = import("harbour.mobi", fixture("harbour.mobi"));
  ASSERT_TRUE(r.ok) << r.message;
  const json book = *store->getBook(r.hash);
  EXPECT_EQ(book["format"], "MOBI");
  EXPECT_EQ(book["title"], "Harbour Tales");
  EXPECT_EQ(book["publisher"], "Gull Press");
  EXPECT_EQ(book["identifier"], "urn:isbn:978-0-306-40615-7");

  const ImportResult drm = import("locked.azw3", fixture("harbour-drm.mobi"));
  EXPECT_FALSE(drm.ok);
  EXPECT_EQ(drm.code, "drm_protected");
  EXPECT_EQ(drm.message, "This book is protected by DRM and can’t be opened.");
  EXPECT_EQ(store->listBooks().size(), 1u);
}

TEST_F(ImportBookTest, AudioIsNotAvailableYet) {
  // Refused on name and type before any conversion or write.
  const ImportResult r = import("chapter1.mp3", bytesOf("ID3"), "audio/mpeg");
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.code, "not_available");
  EXPECT_TRUE(store->listBooks().empty());
}

// A .txt becomes an EPUB titled by the file name without its extension, and the same text must
// give the same hash.
TEST_F(ImportBookTest, TextBecomesTheSameEpubEveryTime) {
  const Bytes text = bytesOf("First paragraph.\n\nSecond one.\n");
  const ImportResult first = import("Quiet Days.txt", text);
  ASSERT_TRUE(first.ok) << first.message;
  EXPECT_EQ(first.fileType, "application/epub+zip");
  EXPECT_EQ(store->getBook(first.hash)->at("format"), "EPUB");
  EXPECT_EQ(store->getBook(first.hash)->at("title"), "Quiet Days");
  EXPECT_EQ(import("Quiet Days.txt", text).hash, first.hash);
  EXPECT_EQ(store->listBooks().size(), 1u);
}

TEST_F(ImportBookTest, ReadBookMetadataNeedsAReadableFile) {
  auto m = readBookMetadata(fixture("comic.cbz"), "x.cbz");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->title, "The Lighthouse & the Sea");
  // Unreadable bytes give nullopt rather than an exception; name and type default to empty.
  EXPECT_FALSE(readBookMetadata(bytesOf("nope")));
}

}  // namespace
}  // namespace mirel::importer
