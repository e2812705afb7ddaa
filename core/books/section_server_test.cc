/*
 * Tests the book route end to end: a fixture stores a book file in a temporary library under the
 * hash of its bytes, then calls serveBookResource with a path built from bookRouteBase, all
 * through one BookCache. Each test reads a response's status, content type, named headers and body
 * text. The tests cover section pages, ranges on plain files, refusals by status, per-book flags
 * read from a configuration record, cleaning of a small book built in memory, and cache eviction.
 */
#include "core/books/section_server.h"

#include <gtest/gtest.h>

#include "core/books/archive.h"
#include "core/books/test_support.h"
#include "core/storage/hash.h"
#include "core/storage/test_util.h"

namespace mirel::books {
namespace {

class SectionServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The hash is taken from the stored bytes themselves, so the route path built from hash_ finds
    // this exact file.
    Bytes bytes = testing::readFile(testing::testdata("books/fixed-rtl.epub"));
    hash_ = hashBlob(bytes);
    library_.putBookFile(hash_, bytes, "application/epub+zip");
  }

  // `path` is relative to the book's base and stays percent-encoded, as a transport would pass it,
  // e.g. "OEBPS/images/cover%20art.png".
  BookResponse get(const std::string& path, std::optional<std::string> range = std::nullopt) {
    return serveBookResource(cache_, bookRouteBase(hash_) + path, range);
  }

  // Returns the first header with that exact name, or "" when there is none; the range cases
  // compare Content-Range against "" to mean no such header.
  static std::string header(const BookResponse& r, const std::string& name) {
    for (const auto& [key, value] : r.headers) {
      if (key == name) return value;
    }
    return "";
  }

  static std::string body(const BookResponse& r) {
    return std::string(r.body.begin(), r.body.end());
  }

  // Members are built in declaration order: library_ needs dir_'s path and cache_ holds a
  // reference to library_, so this order must stay.
  mirel::testing::TempDir dir_;
  LibraryStore library_{dir_.path()};
  BookCache cache_{library_};
  std::string hash_;
};

TEST_F(SectionServerTest, SectionDocumentIsCanonicalAndScriptless) {
  BookResponse r = get("OEBPS/text/page1.xhtml");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.contentType, "application/xhtml+xml; charset=utf-8");
  // With no configuration record, both flags are off, so the policy is bookContentPolicy(false,
  // false).
  EXPECT_EQ(header(r, "Content-Security-Policy"), bookContentPolicy(false, false));
  EXPECT_EQ(body(r).find("<script"), std::string::npos);
  // Relative links in the page come back as absolute route URLs under this book's hash.
  EXPECT_NE(body(r).find("/__mirel/book/" + hash_ + "/OEBPS/style.css"), std::string::npos);
}

TEST_F(SectionServerTest, ScriptsAllowedPerBook) {
  // The record is stored before the first request, and the body still holds a script element.
  library_.putConfig({{"bookHash", hash_}, {"allowScripts", true}, {"updatedAt", 1}});
  BookResponse r = get("OEBPS/text/page1.xhtml");
  EXPECT_EQ(header(r, "Content-Security-Policy"), bookContentPolicy(true, false));
  EXPECT_NE(body(r).find("<script>"), std::string::npos);
}

TEST_F(SectionServerTest, ResourcesWithRanges) {
  // "%20" in the request path is decoded to the space in the stored file name.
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
    // The body length is only checked for answers that carry content.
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
  // A ".." segment is refused with 400 whether it is written literally or percent-encoded, and so
  // is an empty file path; a well-formed path to an absent file gets 404.
  for (const Case& c : std::vector<Case>{
           {"OEBPS/missing.png", 404},
           {"OEBPS/../META-INF/container.xml", 400},
           {"OEBPS/%2e%2e/x", 400},
           {"", 400},
       }) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(get(c.path).status, c.status);
  }
  // A malformed hash is 400, while a well-formed hash the library does not hold is 404.
  EXPECT_EQ(serveBookResource(cache_, "/__mirel/book/NOTAHASH/x", {}).status, 400);
  EXPECT_EQ(serveBookResource(cache_, "/__mirel/book/" + std::string(64, 'a') + "/x", {}).status,
            404);
  // Stored bytes that are no readable book give 422, not 404.
  std::string junkHash = hashBlob(Bytes{'j', 'u', 'n', 'k'});
  library_.putBookFile(junkHash, Bytes{'j', 'u', 'n', 'k'});
  EXPECT_EQ(serveBookResource(cache_, bookRouteBase(junkHash) + "x", {}).status, 422);
}

// A small book whose files carry what the route must not pass on as it is.
Bytes hostileBook() {
  auto bytes = [](std::string_view text) { return Bytes(text.begin(), text.end()); };
  // In the manifest, c1.html is declared with a leading space, upper case and a parameter in its
  // media type, yet the tests expect it served as a section document. The page, the SVG and the
  // style sheet each carry scripts, event handlers, remote URLs or an @import of an internal path.
  return writeStoredZip({
      {"mimetype", bytes("application/epub+zip")},
      {"META-INF/container.xml",
       bytes("<?xml version=\"1.0\"?><container version=\"1.0\" "
             "xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\"><rootfiles>"
             "<rootfile full-path=\"OEBPS/content.opf\" "
             "media-type=\"application/oebps-package+xml\"/></rootfiles></container>")},
      {"OEBPS/content.opf",
       bytes("<?xml version=\"1.0\"?><package xmlns=\"http://www.idpf.org/2007/opf\" "
             "version=\"3.0\" unique-identifier=\"id\"><metadata "
             "xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:identifier id=\"id\">x"
             "</dc:identifier><dc:title>T</dc:title><dc:language>en</dc:language></metadata>"
             "<manifest>"
             "<item id=\"c1\" href=\"c1.html\" media-type=\" Text/HTML; charset=utf-8\"/>"
             "<item id=\"pic\" href=\"pic.svg\" media-type=\"image/svg+xml\"/>"
             "<item id=\"css\" href=\"s.css\" media-type=\"text/css\"/>"
             "<item id=\"png\" href=\"a.png\" media-type=\"image/png\"/>"
             "</manifest><spine><itemref idref=\"c1\"/></spine></package>")},
      {"OEBPS/c1.html",
       bytes("<html><head><script>alert(1)</script><link rel=\"stylesheet\" href=\"s.css\"/>"
             "</head><body onload=\"alert(2)\"><p>Hi</p>"
             "<img src=\"https://evil.example/t.png\"/><img src=\"a.png\"/></body></html>")},
      {"OEBPS/pic.svg", bytes("<svg xmlns=\"http://www.w3.org/2000/svg\" onload=\"alert(1)\">"
                              "<script>alert(2)</script><image href=\"a.png\"/>"
                              "<image href=\"https://evil.example/i.png\"/></svg>")},
      {"OEBPS/s.css", bytes("@import url(../../../../__mirel/ipc);\np{background:url(a.png)}\n"
                            "q{background:url(https://evil.example/t.png)}\n")},
      {"OEBPS/a.png", bytes("\x89PNG\r\n\x1a\n")},
  });
}

// Only the stored book differs; the helpers and members come from SectionServerTest.
class HostileBookRouteTest : public SectionServerTest {
 protected:
  void SetUp() override {
    Bytes bytes = hostileBook();
    hash_ = hashBlob(bytes);
    library_.putBookFile(hash_, bytes, "application/epub+zip");
  }
};

TEST_F(HostileBookRouteTest, MarkupIsCleanedWhateverItsType) {
  const std::string route = bookRouteBase(hash_);
  struct Case {
    std::string path;
    std::string contentType;
    std::vector<std::string> kept;
  };
  // Each case lists what must survive. The remote image loses its src and becomes "<img/>", the
  // remote CSS background becomes none, the @import becomes "@import none;", and local references
  // become route URLs.
  for (const Case& c : std::vector<Case>{
           {"OEBPS/c1.html",
            "application/xhtml+xml; charset=utf-8",
            {"<p>Hi</p>", "<img/>", "<img src=\"" + route + "OEBPS/a.png\"/>",
             "href=\"" + route + "OEBPS/s.css\""}},
           {"OEBPS/pic.svg", "image/svg+xml", {"<image href=\"" + route + "OEBPS/a.png\"/>"}},
           {"OEBPS/s.css",
            "text/css",
            {"@import none;", "p{background:url(\"" + route + "OEBPS/a.png\")}",
             "q{background:none}"}},
       }) {
    SCOPED_TRACE(c.path);
    BookResponse r = get(c.path);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.contentType, c.contentType);
    EXPECT_EQ(header(r, "Content-Security-Policy"), bookContentPolicy(false, false));
    std::string text = body(r);
    for (const char* gone : {"<script", "alert", "onload", "evil.example", "ipc"}) {
      EXPECT_EQ(text.find(gone), std::string::npos) << gone << "\n" << text;
    }
    for (const std::string& kept : c.kept) {
      EXPECT_NE(text.find(kept), std::string::npos) << kept << "\n" << text;
    }
  }
  // Other files go out as they are, with their type and ranges.
  BookResponse png = get("OEBPS/a.png", "bytes=0-3");
  EXPECT_EQ(png.status, 206);
  EXPECT_EQ(png.contentType, "image/png");
  EXPECT_EQ(body(png), "\x89PNG");
}

TEST_F(HostileBookRouteTest, RemoteImagesFollowTheBookFlag) {
  // With the flag set, remote image URLs stay in the page and in the style sheet, but scripts and
  // the internal @import are still removed.
  library_.putConfig({{"bookHash", hash_}, {"allowRemoteImages", true}, {"updatedAt", 1}});
  BookResponse page = get("OEBPS/c1.html");
  EXPECT_EQ(header(page, "Content-Security-Policy"), bookContentPolicy(false, true));
  EXPECT_NE(body(page).find("<img src=\"https://evil.example/t.png\"/>"), std::string::npos)
      << body(page);
  EXPECT_EQ(body(page).find("<script"), std::string::npos);
  BookResponse css = get("OEBPS/s.css");
  EXPECT_NE(body(css).find("url(\"https://evil.example/t.png\")"), std::string::npos) << body(css);
  EXPECT_EQ(body(css).find("ipc"), std::string::npos) << body(css);
  // Any value but true keeps them off.
  library_.putConfig({{"bookHash", hash_}, {"allowRemoteImages", "yes"}, {"updatedAt", 2}});
  EXPECT_EQ(header(get("OEBPS/c1.html"), "Content-Security-Policy"),
            bookContentPolicy(false, false));
}

TEST(BookCache, KeepsAFewBooksOpen) {
  mirel::testing::TempDir dir;
  LibraryStore library(dir.path());
  // Capacity 1, so opening a second book evicts the first one.
  BookCache cache(library, {}, 1);
  Bytes a = testing::readFile(testing::testdata("books/story-epub3.epub"));
  Bytes b = testing::readFile(testing::testdata("books/ru-cp1251.fb2"));
  library.putBookFile(hashBlob(a), a);
  library.putBookFile(hashBlob(b), b);
  auto first = cache.open(hashBlob(a));
  // While a book stays cached, open returns the same shared pointer; after eviction it returns a
  // newly opened one.
  EXPECT_EQ(cache.open(hashBlob(a)), first);  // cached
  cache.open(hashBlob(b));                    // evicts a
  EXPECT_NE(cache.open(hashBlob(a)), first);
  EXPECT_THROW(cache.open(std::string(64, '0')), Error);
}

}  // namespace
}  // namespace mirel::books
