#include "core/books/section_server.h"

#include <gtest/gtest.h>

#include "core/books/test_support.h"
#include "core/storage/hash.h"
#include "core/storage/test_util.h"

namespace mirel::books {
namespace {

class SectionServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Bytes bytes = testing::readFile(testing::testdata("books/fixed-rtl.epub"));
    hash_ = hashBlob(bytes);
    library_.putBookFile(hash_, bytes, "application/epub+zip");
  }

  BookResponse get(const std::string& path, std::optional<std::string> range = std::nullopt) {
    return serveBookResource(cache_, bookRouteBase(hash_) + path, range);
  }

  static std::string header(const BookResponse& r, const std::string& name) {
    for (const auto& [key, value] : r.headers) {
      if (key == name) return value;
    }
    return "";
  }

  static std::string body(const BookResponse& r) {
    return std::string(r.body.begin(), r.body.end());
  }

  mirel::testing::TempDir dir_;
  LibraryStore library_{dir_.path()};
  BookCache cache_{library_};
  std::string hash_;
};

TEST_F(SectionServerTest, SectionDocumentIsCanonicalAndScriptless) {
  BookResponse r = get("OEBPS/text/page1.xhtml");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.contentType, "application/xhtml+xml; charset=utf-8");
  EXPECT_EQ(header(r, "Content-Security-Policy"), "script-src 'none'; object-src 'none'");
  EXPECT_EQ(body(r).find("<script"), std::string::npos);
  EXPECT_NE(body(r).find("/__mirel/book/" + hash_ + "/OEBPS/style.css"), std::string::npos);
}

TEST_F(SectionServerTest, ScriptsAllowedPerBook) {
  library_.putConfig({{"bookHash", hash_}, {"allowScripts", true}, {"updatedAt", 1}});
  BookResponse r = get("OEBPS/text/page1.xhtml");
  EXPECT_EQ(header(r, "Content-Security-Policy"), "object-src 'none'");
  EXPECT_NE(body(r).find("<script>"), std::string::npos);
}

TEST_F(SectionServerTest, ResourcesWithRanges) {
  BookResponse whole = get("OEBPS/images/cover%20art.png");
  EXPECT_EQ(whole.status, 200);
  EXPECT_EQ(whole.contentType, "image/png");
  EXPECT_EQ(header(whole, "Accept-Ranges"), "bytes");
  std::size_t size = whole.body.size();
  ASSERT_GT(size, 10u);

  struct Case {
    std::string range;
    int status;
    std::string contentRange;
    std::size_t length;
  };
  std::string total = std::to_string(size);
  for (const Case& c : std::vector<Case>{
           {"bytes=0-3", 206, "bytes 0-3/" + total, 4},
           {"bytes=4-", 206, "bytes 4-" + std::to_string(size - 1) + "/" + total, size - 4},
           {"bytes=-2", 206,
            "bytes " + std::to_string(size - 2) + "-" + std::to_string(size - 1) + "/" + total, 2},
           {"bytes=0-99999", 206, "bytes 0-" + std::to_string(size - 1) + "/" + total, size},
           {"bytes=99999-", 416, "bytes */" + total, 0},
           {"bytes=0-1,4-5", 200, "", size},
           {"items=0-1", 200, "", size},
       }) {
    SCOPED_TRACE(c.range);
    BookResponse r = get("OEBPS/images/cover%20art.png", c.range);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(header(r, "Content-Range"), c.contentRange);
    if (c.status != 416) {
      EXPECT_EQ(r.body.size(), c.length);
    }
  }
  EXPECT_EQ(get("OEBPS/style.css").contentType, "text/css");
}

TEST_F(SectionServerTest, Refusals) {
  struct Case {
    std::string path;
    int status;
  };
  for (const Case& c : std::vector<Case>{
           {"OEBPS/missing.png", 404},
           {"OEBPS/../META-INF/container.xml", 400},
           {"OEBPS/%2e%2e/x", 400},
           {"", 400},
       }) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(get(c.path).status, c.status);
  }
  EXPECT_EQ(serveBookResource(cache_, "/__mirel/book/NOTAHASH/x", {}).status, 400);
  EXPECT_EQ(serveBookResource(cache_, "/__mirel/book/" + std::string(64, 'a') + "/x", {}).status,
            404);
  std::string junkHash = hashBlob(Bytes{'j', 'u', 'n', 'k'});
  library_.putBookFile(junkHash, Bytes{'j', 'u', 'n', 'k'});
  EXPECT_EQ(serveBookResource(cache_, bookRouteBase(junkHash) + "x", {}).status, 422);
}

TEST(BookCache, KeepsAFewBooksOpen) {
  mirel::testing::TempDir dir;
  LibraryStore library(dir.path());
  BookCache cache(library, {}, 1);
  Bytes a = testing::readFile(testing::testdata("books/story-epub3.epub"));
  Bytes b = testing::readFile(testing::testdata("books/ru-cp1251.fb2"));
  library.putBookFile(hashBlob(a), a);
  library.putBookFile(hashBlob(b), b);
  auto first = cache.open(hashBlob(a));
  EXPECT_EQ(cache.open(hashBlob(a)), first);  // cached
  cache.open(hashBlob(b));                    // evicts a
  EXPECT_NE(cache.open(hashBlob(a)), first);
  EXPECT_THROW(cache.open(std::string(64, '0')), Error);
}

}  // namespace
}  // namespace mirel::books
