#include "core/import/import_commands.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <thread>

#include "core/command_test_support.h"
#include "core/import/comic_archive.h"
#include "core/import/test_files.h"
#include "core/storage/test_util.h"

namespace mirel::importer {
namespace {

using nlohmann::json;
using testing::bytesOf;
using testing::fixture;

class ImportCommandsTest : public CommandsTest {
 protected:
  ImportCommandsTest() {
    registerImportCommands(registry_, *library,
                           {[this](const std::string& hash) { enriched.push_back(hash); }});
  }

  CommandOutput call(const std::string& name, json args, Bytes bytes = {}) {
    return registry_.run(name, {std::move(args), std::move(bytes)});
  }

  mirel::testing::TempDir dir;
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
  EXPECT_EQ(enriched, (std::vector<std::string>{hash}));

  const CommandOutput png =
      call("import.pdfPageImage", {{"hash", hash}, {"page", 1}, {"scale", 0.5}});
  ASSERT_TRUE(png.bytes);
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
  EXPECT_EQ(enriched, (std::vector<std::string>{result["hash"]}));

  const json missing = run("import.importPath", {{"path", (dir.path() / "gone.epub").string()}});
  EXPECT_EQ(missing, json({{"ok", false}, {"message", "File not found"}, {"code", "not_found"}}));
  EXPECT_EQ(errorCode("import.importPath", {{"path", "books/tide.azw3"}}), kInvalidArgument);
  EXPECT_EQ(errorCode("import.importPath", json::object()), kInvalidArgument);
}

TEST_F(ImportCommandsTest, ReportsFailuresAsResults) {
  const json locked =
      call("import.importFile", {{"fileName", "x.cb7"}}, fixture("comic-encrypted.cb7")).json;
  EXPECT_EQ(locked["ok"], false);
  EXPECT_EQ(locked["errorKey"], "reader.comicEncrypted");
  const json unknown = call("import.importFile", {{"fileName", "x.doc"}}, bytesOf("hello")).json;
  EXPECT_EQ(unknown["message"], "File type not supported");
  EXPECT_FALSE(unknown.contains("errorKey"));
  EXPECT_TRUE(enriched.empty());
}

TEST_F(ImportCommandsTest, ArgumentErrors) {
  const std::string unknownHash(64, 'a');
  EXPECT_EQ(errorCode("import.importFile", json::object()), "invalid_argument");
  EXPECT_EQ(errorCode("import.importFile", {{"fileName", "song.mp3"}}), "not_available");
  EXPECT_EQ(errorCode("import.pdfPageText", {{"hash", "../etc"}, {"page", 0}}), "invalid_argument");
  EXPECT_EQ(errorCode("import.pdfPageText", {{"hash", unknownHash}, {"page", 0}}), "not_found");
  EXPECT_EQ(run("import.accept", json::object()).get<std::string>().substr(0, 11), ".epub,.mobi");
}

}  // namespace
}  // namespace mirel::importer

namespace mirel::importer {
namespace {

// Online completion end to end: the command, the background thread, the
// network client and a fake service on 127.0.0.1.
TEST(OnlineEnrichment, AsksTheServiceAndFillsTheBook) {
  httplib::Server fake;
  std::vector<std::string> queries;
  fake.Get("/api/metadata/match", [&](const httplib::Request& req, httplib::Response& res) {
    queries.push_back(req.get_param_value("q"));
    res.set_content(R"({"items":[{"volumeInfo":{"title":"A Small Atlas",
        "publisher":"Far Press","language":"en"}}]})",
                    "application/json");
  });
  const int port = fake.bind_to_any_port("127.0.0.1");
  std::thread server([&] { fake.listen_after_bind(); });
  while (!fake.is_running()) std::this_thread::yield();

  mirel::testing::TempDir dir;
  auto library = createWebLibraryStore(dir.path());
  {
    CommandRegistry registry;
    ImportCommandOptions options =
        onlineEnrichment(*library, nullptr, "http://127.0.0.1:" + std::to_string(port) + "/");
    auto wait = options.waitForEnrichment;
    registerImportCommands(registry, *library, std::move(options));
    const json result =
        registry
            .run("import.importFile",
                 {{{"fileName", "a.pdf"}, {"enrichOnline", true}}, fixture("two-pages.pdf")})
            .json;
    ASSERT_EQ(result["ok"], true);
    wait();
    const json book = *library->getBook(result["hash"].get<std::string>());
    EXPECT_EQ(book["publisher"], "Far Press");
    EXPECT_EQ(book["author"], "Mira Vell");  // not empty, so not replaced
  }
  fake.stop();
  server.join();
  EXPECT_EQ(queries,
            (std::vector<std::string>{"intitle:\"A Small Atlas\" inauthor:\"Mira Vell\""}));
}

}  // namespace
}  // namespace mirel::importer
