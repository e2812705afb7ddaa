/*
 * Tests library.matchOnline against a local HTTP service. SetUp installs a metadata match endpoint
 * whose answer depends on mode_ and a proxy endpoint that hands out a fixed image, recording each
 * query and each proxied URL. The handler is registered over a fresh web library store holding one
 * book whose title still carries its file extension. Tests check that a match fills description,
 * author and cover, that other answers leave the book untouched, and that unknown, deleted or
 * hashless requests fail before any query is sent.
 */
#include "core/library/match_online.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <string>
#include <thread>

#include "core/command_test_support.h"
#include "core/import/import_commands.h"
#include "core/local_http_server_for_tests.h"
#include "core/storage/test_util.h"

namespace mirel::library {
namespace {

using nlohmann::json;

// A 1 x 1 PNG.
const std::string kPng(
    "\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x01\0\0\0\x01\x08\x06\0\0\0\x1f\x15\xc4\x89\0\0\0\rIDATx"
    "\xda\x63\xfc\xcf\xc0\x50\x0f\0\x04\x85\x01\x80\x84\xa9\x8c\x21\0\0\0\0IEND\xae\x42\x60\x82",
    67);

// The service on 127.0.0.1: its metadata endpoint answers as `mode` says,
// its proxy hands out the cover.
class MatchOnlineTest : public CommandsTest {
 protected:
  void SetUp() override {
    service_.server().Get("/api/metadata/match", [this](const httplib::Request& req,
                                                        httplib::Response& res) {
      // Keeps each q parameter so tests can check the query the enrichment built.
      queries_.push_back(req.get_param_value("q"));
      // 501 is the answer the handler turns into not_configured; 502 stands for any other failed
      // answer.
      if (mode_ == "unconfigured") {
        res.status = 501;
        res.set_content(R"({"error":"Metadata matching is not configured"})", "application/json");
      } else if (mode_ == "failing") {
        res.status = 502;
      } else {
        // Only "match" returns the book's own title; other modes return an unrelated title, which
        // must not count as a match.
        const std::string title = mode_ == "match" ? "The Lighthouse Keeper" : "Cooking for Two";
        res.set_content(json{{"items",
                              {{{"volumeInfo",
                                 {{"title", title},
                                  {"authors", {"Mara Quill"}},
                                  {"description", "A keeper and his lamp."},
                                  {"imageLinks", {{"thumbnail", "http://covers.test/lk.png"}}}}}}}}}
                            .dump(),
                        "application/json");
      }
    });
    service_.server().Get("/api/opds/proxy",
                          [this](const httplib::Request& req, httplib::Response& res) {
                            // Records each URL the cover is fetched through.
                            proxied_.push_back(req.get_param_value("url"));
                            res.set_content(kPng, "image/png");
                          });
    service_.start();
    library_ = createWebLibraryStore(dir_.path());
    // serviceFetch gets nullptr and the server's base address; the handler is added directly to
    // the test registry.
    registry_.add("library.matchOnline", Audience::kInterface, "",
                  matchOnlineHandler(*library_, importer::serviceFetch(nullptr, service_.base())));
    // The title still carries ".epub", which the query checked in the first test shows is
    // stripped.
    library_->putBook({{"hash", "lk"}, {"title", "The Lighthouse Keeper.epub"}, {"updatedAt", 1}});
  }
  mirel::testing::LocalHttpServer service_;
  std::string mode_ = "match";
  std::vector<std::string> queries_;
  std::vector<std::string> proxied_;
  mirel::testing::TempDir dir_;
  std::unique_ptr<LibraryStore> library_;
};

TEST_F(MatchOnlineTest, FillsDescriptionAndCoverFromTheMatch) {
  EXPECT_EQ(run("library.matchOnline", {{"hash", "lk"}}), json({{"matched", true}}));
  const json book = *library_->getBook("lk");
  EXPECT_EQ(book["description"], "A keeper and his lamp.");
  EXPECT_EQ(book["author"], "Mara Quill");
  // updatedAt moves past its initial 1 when fields are written.
  EXPECT_GT(book["updatedAt"].get<std::int64_t>(), 1);
  auto cover = library_->getBookCover("lk");
  ASSERT_TRUE(cover);
  EXPECT_EQ(std::string(cover->bytes.begin(), cover->bytes.end()), kPng);
  // The query asks for the title without its extension, in quotes, after intitle:.
  EXPECT_EQ(queries_, std::vector<std::string>{"intitle:\"The Lighthouse Keeper\""});
  // The http thumbnail is fetched through the proxy as https.
  EXPECT_EQ(proxied_, std::vector<std::string>{"https://covers.test/lk.png"});

  // Nothing is left empty now: asking again changes nothing.
  EXPECT_EQ(run("library.matchOnline", {{"hash", "lk"}}), json({{"matched", false}}));
}

TEST_F(MatchOnlineTest, AnswersOfTheServiceWithoutAMatch) {
  struct Case {
    std::string mode;
    std::string error;  // "" when the command answers {matched: false}
  };
  for (const Case& c :
       {Case{"other", ""}, Case{"failing", ""}, Case{"unconfigured", kNotConfigured}}) {
    // The cases share one book, so each also checks that earlier modes wrote nothing.
    mode_ = c.mode;
    // errorCode gives "" for a normal answer; only the unconfigured mode raises.
    EXPECT_EQ(errorCode("library.matchOnline", {{"hash", "lk"}}), c.error) << c.mode;
    if (c.error.empty()) {
      EXPECT_EQ(run("library.matchOnline", {{"hash", "lk"}}), json({{"matched", false}})) << c.mode;
    }
    const json book = *library_->getBook("lk");
    EXPECT_FALSE(book.contains("description")) << c.mode;
    EXPECT_FALSE(library_->getBookCover("lk")) << c.mode;
  }
}

TEST_F(MatchOnlineTest, RefusesUnknownAndDeletedBooks) {
  library_->putBook({{"hash", "gone"}, {"title", "Gone"}, {"deletedAt", 5}});
  EXPECT_EQ(errorCode("library.matchOnline", {{"hash", "nope"}}), "not_found");
  EXPECT_EQ(errorCode("library.matchOnline", {{"hash", "gone"}}), "not_found");
  EXPECT_EQ(errorCode("library.matchOnline", json::object()), "invalid_argument");
  // Every refusal happens before the service is asked.
  EXPECT_TRUE(queries_.empty());
}

}  // namespace
}  // namespace mirel::library
