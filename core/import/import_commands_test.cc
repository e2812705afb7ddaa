/*
 * Tests the import commands as the page calls them through a CommandRegistry: importing sent bytes
 * or a local path, PDF page images and text, which paths may be imported, failures returned as
 * results versus argument errors thrown, display titles, progress and cancellation by import id,
 * and online completion against a local HTTP service. The fixture registers the commands over a
 * library in a temporary folder and records every hash handed to the enrichment hook, so each test
 * can check whether an import asked for completion. Tests that need other ImportCommandOptions
 * build their own registry and library.
 */
#include "core/import/import_commands.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <filesystem>
#include <future>
#include <thread>

#include "core/books/archive.h"
#include "core/command_test_support.h"
#include "core/import/comic_archive.h"
#include "core/import/test_files.h"
#include "core/local_http_server_for_tests.h"
#include "core/storage/test_util.h"

namespace mirel::importer {
namespace {

using nlohmann::json;
using testing::bytesOf;
using testing::fixture;

class ImportCommandsTest : public CommandsTest {
 protected:
  ImportCommandsTest() {
    // The single hook appends the hash of each book whose import asked for online completion;
    // tests compare `enriched` with the hashes they imported.
    registerImportCommands(registry_, *library,
                           {[this](const std::string& hash) { enriched.push_back(hash); }});
  }

  // Unlike the base's run, this sends a binary payload with the arguments and returns the whole
  // CommandOutput, so a test can read returned bytes such as a rendered page.
  CommandOutput call(const std::string& name, json args, Bytes bytes = {}) {
    return registry_.run(name, {std::move(args), std::move(bytes)});
  }

  mirel::testing::TempDir dir;
  // Declared after `dir`, so the store is created inside an existing temporary folder and
  // destroyed before that folder is removed.
  std::unique_ptr<LibraryStore> library = createWebLibraryStore(dir.path());
  std::vector<std::string> enriched;
};

TEST_F(ImportCommandsTest, ImportsRawBytesAndServesPdfPages) {
  const json result = call("import.importFile", {{"fileName", "atlas.pdf"}, {"enrichOnline", true}},
                           fixture("two-pages.pdf"))
                          .json;
  ASSERT_EQ(result["ok"], true) << result.dump();
  const std::string hash = result["hash"];
  EXPECT_EQ(result["file"]["type"], "application/pdf");
  EXPECT_EQ(result["audio"], false);
  // enrichOnline was true, so the hook ran exactly once, with the new book's hash.
  EXPECT_EQ(enriched, (std::vector<std::string>{hash}));

  const CommandOutput png =
      call("import.pdfPageImage", {{"hash", hash}, {"page", 1}, {"scale", 0.5}});
  ASSERT_TRUE(png.bytes);
  // 306 is half of 612, the page width pdfPageText reports below, at scale 0.5.
  EXPECT_EQ(imageSize(*png.bytes)->width, 306u);

  const json text = run("import.pdfPageText", {{"hash", hash}, {"page", 0}});
  EXPECT_EQ(text["spans"][0]["text"], "Hello");
  EXPECT_EQ(text["width"], 612.0);
}

TEST_F(ImportCommandsTest, ImportsAPathFromTheFileDialog) {
  const json result =
      run("import.importPath",
          {{"path", testing::fixturePath("tide.azw3").string()}, {"enrichOnline", true}});
  ASSERT_EQ(result["ok"], true) << result.dump();
  EXPECT_EQ(result["file"]["name"], "tide.azw3");
  EXPECT_EQ(result["file"]["size"], fixture("tide.azw3").size());
  EXPECT_EQ(library->getBook(result["hash"].get<std::string>())->value("title", ""), "Tide Tables");
  // As with sent bytes, a path import passes its hash to the hook when enrichOnline is set.
  EXPECT_EQ(enriched, (std::vector<std::string>{result["hash"]}));

  const json missing = run("import.importPath", {{"path", (dir.path() / "gone.epub").string()}});
  // A path that does not exist is answered as a failed result, not thrown; a relative path, or no
  // path at all, is an argument error instead.
  EXPECT_EQ(missing, json({{"ok", false}, {"message", "File not found"}, {"code", "not_found"}}));
  EXPECT_EQ(errorCode("import.importPath", {{"path", "books/tide.azw3"}}), kInvalidArgument);
  EXPECT_EQ(errorCode("import.importPath", json::object()), kInvalidArgument);
}

TEST(ImportPathCommands, TakeBookFilesAndWhatTheDialogChoseOnly) {
  mirel::testing::TempDir dir;
  auto library = createWebLibraryStore(dir.path() / "data");
  const std::filesystem::path passwd = dir.path() / "passwd";
  const std::filesystem::path notes = dir.path() / "notes.txt";
  const std::filesystem::path chosen = dir.path() / "story.text";
  // Every file gets the same first line plus its own name, so their contents, and thus their
  // hashes, differ.
  for (const auto& file : {passwd, notes, chosen}) {
    mirel::testing::writeAll(file, "root:x:0:0:root:/root:/bin/bash\n" + file.filename().string());
  }
  // Only the exact path string added here counts as chosen.
  auto chosenFiles = std::make_shared<ChosenFiles>();
  chosenFiles->add({chosen.string()});
  CommandRegistry registry;
  ImportCommandOptions options;
  options.chosenFiles = chosenFiles;
  registerImportCommands(registry, *library, std::move(options));

  struct Case {
    std::filesystem::path path;
    bool taken;
  };
  // A path is taken for its book extension or for matching the chosen path string exactly; another
  // spelling that leads to the same file, or the same name in another folder, is refused. Of the
  // taken paths, only notes.txt ends up as a book, so the chosen story.text is answered without
  // being stored.
  const Case cases[] = {
      {passwd, false},                                // no book extension, not chosen
      {notes, true},                                  // .txt is a book extension
      {chosen, true},                                 // chosen in the dialog
      {dir.path() / "sub" / ".." / "passwd", false},  // not the chosen path either
      {dir.path() / "other" / "story.text", false},   // same name elsewhere
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.string());
    const json args = {{"path", c.path.string()}};
    // A refused path throws before any import starts; an accepted one returns a result holding
    // "ok" whether or not the file is a book.
    try {
      // Taken: the import answers (ok or not, as for any file).
      const json answer = registry.run("import.importPath", {args, {}}).json;
      EXPECT_TRUE(c.taken) << answer.dump();
      EXPECT_TRUE(answer.contains("ok")) << answer.dump();
    } catch (const Error& e) {
      EXPECT_FALSE(c.taken) << e.what();
      EXPECT_EQ(e.code(), kInvalidArgument);
      EXPECT_STREQ(e.what(),
                   "path is neither a book file nor a file chosen in the open-files dialog");
    }
  }
  // The .txt book itself still imports.
  EXPECT_EQ(library->listBooks().size(), 1u);
}

TEST_F(ImportCommandsTest, ReportsFailuresAsResults) {
  const json locked =
      call("import.importFile", {{"fileName", "x.cb7"}}, fixture("comic-encrypted.cb7")).json;
  // An encrypted comic fails with a translation key for the page, while an unsupported type
  // carries only a message. Neither import set enrichOnline and both failed, so the hook never
  // ran.
  EXPECT_EQ(locked["ok"], false);
  EXPECT_EQ(locked["errorKey"], "reader.comicEncrypted");
  const json unknown = call("import.importFile", {{"fileName", "x.doc"}}, bytesOf("hello")).json;
  EXPECT_EQ(unknown["message"], "File type not supported");
  EXPECT_FALSE(unknown.contains("errorKey"));
  EXPECT_TRUE(enriched.empty());
}

TEST_F(ImportCommandsTest, ArgumentErrors) {
  // A well-formed hash of 64 characters that names no book gives not_found, while "../etc" is
  // refused as an argument.
  const std::string unknownHash(64, 'a');
  EXPECT_EQ(errorCode("import.importFile", json::object()), "invalid_argument");
  // An audio name sent as bytes is answered not_available rather than imported.
  EXPECT_EQ(errorCode("import.importFile", {{"fileName", "song.mp3"}}), "not_available");
  EXPECT_EQ(errorCode("import.pdfPageText", {{"hash", "../etc"}, {"page", 0}}), "invalid_argument");
  EXPECT_EQ(errorCode("import.pdfPageText", {{"hash", unknownHash}, {"page", 0}}), "not_found");
  // The accept list is comma-separated extensions; its first 11 characters are ".epub,.mobi" (5 +
  // 1 + 5).
  EXPECT_EQ(run("import.accept", json::object()).get<std::string>().substr(0, 11), ".epub,.mobi");
  EXPECT_EQ(errorCode("import.displayTitle", json::object()), "invalid_argument");
}

// The page shows a book's title through this command, so a stored file name
// loses its extension the way the import stripped it.
TEST_F(ImportCommandsTest, DisplayTitleStripsOneBookExtension) {
  // The extension match ignores case (.EPUB); surrounding spaces go ("  Poems .md"); a non-book
  // extension stays (.gz); only the last of two book extensions goes; a title that is only an
  // extension becomes empty.
  const struct {
    const char* title;
    const char* shown;
  } cases[] = {
      {"Moby Dick.EPUB", "Moby Dick"}, {"notes.markdown", "notes"},
      {"  Poems .md", "Poems"},        {"archive.tar.gz", "archive.tar.gz"},
      {"twice.pdf.pdf", "twice.pdf"},  {".epub", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(run("import.displayTitle", {{"title", c.title}}), c.shown) << c.title;
  }
}

}  // namespace
}  // namespace mirel::importer

namespace mirel::importer {
namespace {

// An import from a path reports its progress under the page's id and stops
// when told to; the first report holds the import until the test has
// cancelled it, so the order does not depend on timing.
TEST(ImportPathCommands, ReportProgressAndCancel) {
  mirel::testing::TempDir dir;
  auto library = createWebLibraryStore(dir.path() / "data");
  const std::filesystem::path book = dir.path() / "big.epub";
  {
    // A real EPUB with a large entry added, so the copy takes many pieces.
    auto epub = books::ZipArchive::open(
        std::make_shared<const Bytes>(fixture("../books/story-epub3.epub")));
    std::vector<books::ZipWriteEntry> entries;
    for (const auto& e : epub->entries()) entries.push_back({e.name, *epub->read(e.name)});
    // 8 << 20 is 8 MiB of zeros. writeStoredZip keeps it uncompressed, so it counts in full toward
    // the file size that `total` is checked against below.
    entries.push_back({"OEBPS/padding.bin", Bytes(std::size_t{8} << 20, 0)});
    const Bytes bytes = books::writeStoredZip(entries);
    mirel::testing::writeAll(book, std::string(bytes.begin(), bytes.end()));
  }
  std::promise<void> reported;
  std::promise<void> cancelled;
  auto cancelledDone = cancelled.get_future().share();
  std::atomic<int> events = 0;
  CommandRegistry registry;
  ImportCommandOptions options;
  // Progress arrives on the import thread, so the count is atomic. Only the first report signals
  // the test and then blocks the import until `cancelled` is set, so the test reads progress and
  // cancels while the import is stalled mid-copy.
  options.onImportProgress = [&] {
    if (events++ == 0) {
      reported.set_value();
      cancelledDone.wait();
    }
  };
  registerImportCommands(registry, *library, std::move(options));
  auto call = [&](const char* name, json args) {
    return registry.run(name, {std::move(args), {}}).json;
  };

  // With no import running under "i1", progress is null and a cancel reports that nothing was
  // cancelled.
  EXPECT_EQ(call("import.importProgress", {{"importId", "i1"}}), nullptr);
  EXPECT_EQ(call("import.cancel", {{"importId", "i1"}}), json({{"cancelled", false}}));
  json answer;
  std::thread importing([&] {
    answer = call("import.importPath", {{"path", book.string()}, {"importId", "i1"}});
  });
  ASSERT_EQ(reported.get_future().wait_for(std::chrono::seconds(60)), std::future_status::ready)
      << "no progress was reported";
  const json progress = call("import.importProgress", {{"importId", "i1"}});
  EXPECT_EQ(progress["phase"], "copying");
  // `total` is the size of the source file, which is what storeBookFile reports while copying.
  EXPECT_EQ(progress["total"], std::filesystem::file_size(book));
  EXPECT_GT(progress["done"].get<std::uint64_t>(), 0u);
  EXPECT_EQ(call("import.cancel", {{"importId", "i1"}}), json({{"cancelled", true}}));
  cancelled.set_value();
  importing.join();

  // The cancelled import answers code "cancelled", adds no book, clears its progress entry and
  // leaves no regular file under the blob root.
  EXPECT_EQ(answer["ok"], false);
  EXPECT_EQ(answer["code"], "cancelled");
  EXPECT_TRUE(library->listBooks().empty());
  EXPECT_EQ(call("import.importProgress", {{"importId", "i1"}}), nullptr);
  const std::filesystem::path blobs = blobRoot(dir.path() / "data");
  for (const auto& entry : std::filesystem::recursive_directory_iterator(blobs)) {
    EXPECT_FALSE(entry.is_regular_file()) << "left behind: " << entry.path();
  }

  // The same id again, uncancelled, imports.
  const json again = call("import.importPath", {{"path", book.string()}, {"importId", "i1"}});
  EXPECT_EQ(again["ok"], true) << again.dump();
}

// Online completion end to end: the command, the background thread, the
// network client and a fake service on 127.0.0.1.
TEST(OnlineEnrichment, AsksTheServiceAndFillsTheBook) {
  std::vector<std::string> queries;
  // The fake answers every match query with one item carrying title, publisher and language, and
  // records the query text.
  auto fake = std::make_unique<mirel::testing::LocalHttpServer>();
  fake->server().Get("/api/metadata/match",
                     [&](const httplib::Request& req, httplib::Response& res) {
                       queries.push_back(req.get_param_value("q"));
                       res.set_content(R"({"items":[{"volumeInfo":{"title":"A Small Atlas",
        "publisher":"Far Press","language":"en"}}]})",
                                       "application/json");
                     });
  fake->start();

  mirel::testing::TempDir dir;
  auto library = createWebLibraryStore(dir.path());
  {
    CommandRegistry registry;
    // waitForEnrichment is copied out before the options are moved into the registration.
    ImportCommandOptions options = onlineEnrichment(*library, nullptr, fake->url("/"));
    auto wait = options.waitForEnrichment;
    registerImportCommands(registry, *library, std::move(options));
    const json result =
        registry
            .run("import.importFile",
                 {{{"fileName", "a.pdf"}, {"enrichOnline", true}}, fixture("two-pages.pdf")})
            .json;
    ASSERT_EQ(result["ok"], true);
    // Blocks until the background completion has run, so the stored book is read after it and not
    // during it.
    wait();
    const json book = *library->getBook(result["hash"].get<std::string>());
    // The publisher was empty in the book and is filled from the service's answer.
    EXPECT_EQ(book["publisher"], "Far Press");
    EXPECT_EQ(book["author"], "Mira Vell");  // not empty, so not replaced
  }
  fake.reset();  // no handler still runs when `queries` is read
  // The single query carries the PDF's own title and author, quoted, as intitle and inauthor
  // terms.
  EXPECT_EQ(queries,
            (std::vector<std::string>{"intitle:\"A Small Atlas\" inauthor:\"Mira Vell\""}));
}

}  // namespace
}  // namespace mirel::importer
