/*
 * Exercises the packed content image end to end: buildContentImage turns a list of path and byte
 * pairs into one buffer, ContentTable::fromImage reads it back, find returns the stored entry (its
 * possibly compressed data, brotli flag and raw size), and resolve maps a request path to a
 * decoded body and content type. The fixture builds one image of varied files before each test.
 * The free tests cover corrupt and truncated images, contentTypeFor's choice between byte
 * signature and extension, and percentDecodeUtf8's handling of escapes and invalid UTF-8.
 */
#include "desktop/host/content_table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/error.h"

namespace mirel::host {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Copies each char as one byte, so textOf(bytesOf(s)) gives s back; the tests use the pair to
// compare bodies as bytes or as text.
Bytes bytesOf(std::string_view s) { return Bytes(s.begin(), s.end()); }
std::string textOf(const Bytes& b) { return std::string(b.begin(), b.end()); }

// A gzip member header followed by arbitrary bytes; only the signature matters.
const Bytes kGzip = {0x1f, 0x8b, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x03, 0x01, 0x02};
// Begins with the PNG signature, so the signature tests expect image/png from these bytes even
// under a key with another extension.
const Bytes kPng = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};

class ContentTableTest : public ::testing::Test {
 protected:
  // Built anew for each test. The files mix nested index pages, a long repetitive script,
  // already-compressed gzip and PNG bytes, an empty file, and keys with a UTF-8 accent and a
  // space, so every resolve branch has a target.
  void SetUp() override {
    std::string bigScript;
    // 2000 nearly identical lines give a script of tens of kilobytes, which the compression test
    // expects to shrink below a quarter of its size.
    for (int i = 0; i < 2000; ++i) bigScript += "export const v" + std::to_string(i) + " = 1;\n";
    files_ = {
        {"/index.html", bytesOf("<!doctype html><title>root</title>")},
        {"/library/index.html", bytesOf("<!doctype html><title>library</title>")},
        {"/library/books/index.html", bytesOf("<!doctype html><title>books</title>")},
        {"/about.html", bytesOf("<!doctype html><title>about</title>")},
        {"/_next/static/app.js", bytesOf(bigScript)},
        {"/frequency/es/freq.json.gz", kGzip},
        {"/logo.png", kPng},
        {"/empty.txt", {}},
        {"/caf\xC3\xA9.txt", bytesOf("accented")},
        {"/a b.txt", bytesOf("space")},
    };
    image_ = buildContentImage(files_);
    // The entries that find returns point into image_ (the corruption test measures an entry's
    // offset against its image), so image_ must stay alive and unchanged while table_ is used.
    table_ = ContentTable::fromImage(image_);
  }

  std::vector<std::pair<std::string, Bytes>> files_;
  Bytes image_;
  ContentTable table_;
};

TEST_F(ContentTableTest, RoundTripsEveryFile) {
  // One entry per input file: none is dropped or merged.
  ASSERT_EQ(table_.size(), files_.size());
  for (const auto& [key, data] : files_) {
    SCOPED_TRACE(key);
    auto entry = table_.find(key);
    ASSERT_TRUE(entry.has_value());
    EXPECT_EQ(entry->key, key);
    EXPECT_EQ(entry->rawSize, data.size());
    auto resolved = table_.resolve(key);
    ASSERT_TRUE(resolved.has_value());
    EXPECT_EQ(resolved->key, key);
    EXPECT_EQ(resolved->body, data);
  }
  // find takes keys exactly as stored, so a key without the leading slash is not found; only
  // resolve normalizes requests.
  EXPECT_FALSE(table_.find("/missing").has_value());
  EXPECT_FALSE(table_.find("index.html").has_value());
}

TEST_F(ContentTableTest, CompressesTextAndStoresCompressedFormatsAsTheyAre) {
  auto script = table_.find("/_next/static/app.js");
  ASSERT_TRUE(script.has_value());
  EXPECT_TRUE(script->brotli);
  // Stored data must be under a quarter of rawSize, which only holds if the brotli body really is
  // compressed.
  EXPECT_LT(script->data.size(), script->rawSize / 4);

  auto gz = table_.find("/frequency/es/freq.json.gz");
  ASSERT_TRUE(gz.has_value());
  EXPECT_FALSE(gz->brotli);
  // Gzip input is kept byte for byte, with no second compression layer.
  EXPECT_EQ(Bytes(gz->data.begin(), gz->data.end()), kGzip);

  auto png = table_.find("/logo.png");
  ASSERT_TRUE(png.has_value());
  EXPECT_FALSE(png->brotli);
}

// Reversing the input must give identical bytes, so the builder has to order the entries itself.
TEST_F(ContentTableTest, BuildIsDeterministicWhateverTheInputOrder) {
  auto reversed = files_;
  std::reverse(reversed.begin(), reversed.end());
  EXPECT_EQ(buildContentImage(reversed), image_);
}

TEST_F(ContentTableTest, ResolvesRequestPaths) {
  struct Case {
    const char* request;
    const char* key;
    const char* type;
  };
  // Bare directory paths map to their index.html, query and fragment are dropped, a missing
  // extension finds the .html file, escapes decode to the stored UTF-8 or space, and a scheme with
  // host is stripped. Anything without an entry, including a missing script, an empty trailing
  // segment and escaped dot segments, falls back to the root page.
  const Case cases[] = {
      {"/", "/index.html", "text/html"},
      {"", "/index.html", "text/html"},
      {"/library", "/library/index.html", "text/html"},
      {"/library/", "/library/index.html", "text/html"},
      {"/library/books/", "/library/books/index.html", "text/html"},
      {"/library/books?tab=all#top", "/library/books/index.html", "text/html"},
      {"/about", "/about.html", "text/html"},
      {"/no/such/page", "/index.html", "text/html"},
      {"/_next/static/missing.js", "/index.html", "text/html"},
      {"/_next/static/app.js", "/_next/static/app.js", "text/javascript"},
      {"/_next/static/app.js?v=3", "/_next/static/app.js", "text/javascript"},
      {"/frequency/es/freq.json.gz", "/frequency/es/freq.json.gz", "application/gzip"},
      {"/logo.png", "/logo.png", "image/png"},
      {"/caf%C3%A9.txt", "/caf\xC3\xA9.txt", "text/plain"},
      {"/a%20b.txt", "/a b.txt", "text/plain"},
      {"mirel-app://localhost/library/", "/library/index.html", "text/html"},
      {"mirel-app://localhost", "/index.html", "text/html"},
      {"/library//", "/index.html", "text/html"},
      {"/%2e%2e/%2e%2e/etc/passwd", "/index.html", "text/html"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request);
    auto resolved = table_.resolve(c.request);
    ASSERT_TRUE(resolved.has_value());
    EXPECT_EQ(resolved->key, c.key);
    EXPECT_EQ(resolved->contentType, c.type);
  }
}

// resolve decodes brotli entries only; gzip bytes come back exactly as stored, not unpacked.
TEST_F(ContentTableTest, ServesGzipBytesUnchanged) {
  auto resolved = table_.resolve("/frequency/es/freq.json.gz");
  ASSERT_TRUE(resolved.has_value());
  EXPECT_EQ(resolved->body, kGzip);
}

// The fallback needs /index.html in the table; without it, unknown and directory paths give no
// result at all.
TEST(ContentTableResolve, WithoutRootPageOnlyExactEntriesResolve) {
  const Bytes image = buildContentImage({{"/app.js", bytesOf("x")}});
  const ContentTable table = ContentTable::fromImage(image);
  EXPECT_TRUE(table.resolve("/app.js").has_value());
  EXPECT_FALSE(table.resolve("/").has_value());
  EXPECT_FALSE(table.resolve("/library").has_value());
}

TEST(ContentTableImage, EmptyImageIsAnEmptyTable) {
  // An empty buffer is read as a table with no entries, while every shorter-than-whole prefix of a
  // real image is refused, as the truncation loop below requires.
  const ContentTable table = ContentTable::fromImage({});
  EXPECT_EQ(table.size(), 0u);
  EXPECT_FALSE(table.resolve("/").has_value());
}

TEST(ContentTableImage, RejectsBadInput) {
  // Keys must start with a slash and be unique; either fault makes the build throw Error instead
  // of writing an image.
  EXPECT_THROW(buildContentImage({{"no-slash", {}}}), Error);
  EXPECT_THROW(buildContentImage({{"/a", {}}, {"/a", {}}}), Error);
}

TEST(ContentTableImage, RejectsCorruptImagesWithoutCrashing) {
  std::string text;
  for (int i = 0; i < 500; ++i) text += "line " + std::to_string(i) + "\n";
  // Five hundred lines make /index.html large enough to be stored compressed, which the damage
  // check at the end asserts; /z.bin adds a second entry.
  const Bytes good =
      buildContentImage({{"/index.html", bytesOf(text)}, {"/z.bin", {1, 2, 3, 4, 5}}});
  ASSERT_NO_THROW(ContentTable::fromImage(good));

  // Copies the good image and overwrites one byte, leaving the rest valid, so each case probes a
  // single check.
  auto mutated = [&](std::size_t at, std::uint8_t value) {
    Bytes b = good;
    b[at] = value;
    return b;
  };
  struct Case {
    const char* name;
    Bytes image;
  };
  // Each case must be refused with Error at load time; the names say which part of the layout the
  // changed byte falls in.
  const Case cases[] = {
      {"short header", Bytes(good.begin(), good.begin() + 20)},
      {"bad magic", mutated(0, 'X')},
      {"bad version", mutated(8, 9)},
      {"huge count", mutated(15, 0xff)},
      {"keys offset past end", mutated(23, 0x7f)},
      {"data size past end", mutated(47, 0x01)},
      {"key length past keys", mutated(48 + 5, 0x10)},
      {"value offset past end", mutated(48 + 23, 0x10)},
      {"unknown flag", mutated(48 + 8, 0x80)},
      {"truncated data", Bytes(good.begin(), good.end() - 3)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_THROW(ContentTable::fromImage(c.image), Error);
  }

  // Every truncation of a good image is refused, not misread.
  for (std::size_t n = 1; n < good.size(); ++n) {
    SCOPED_TRACE(n);
    // Every prefix from one byte up to one byte short of the image is tried, each as a span over
    // the same buffer.
    EXPECT_THROW(ContentTable::fromImage(std::span(good.data(), n)), Error);
  }

  // Damage inside a compressed value is found when the entry is read.
  Bytes damaged = good;
  const ContentTable intact = ContentTable::fromImage(good);
  auto entry = intact.find("/index.html");
  ASSERT_TRUE(entry.has_value() && entry->brotli);
  // The entry's data lies inside the image buffer, so its offset from the start locates the same
  // bytes in the copy.
  const std::size_t at = static_cast<std::size_t>(entry->data.data() - good.data());
  // XOR with a fixed byte alters the whole compressed value without changing its length, so every
  // load-time check still passes.
  for (std::size_t i = 0; i < entry->data.size(); ++i) damaged[at + i] ^= 0x5a;
  const ContentTable table = ContentTable::fromImage(damaged);
  // fromImage does not decompress, so the damage only surfaces when resolve decodes the body.
  EXPECT_THROW(table.resolve("/index.html"), Error);
}

TEST(ContentType, SignatureWinsOverExtension) {
  struct Case {
    const char* key;
    Bytes head;
    const char* type;
  };
  // Leading bytes decide the type whatever the key says: a PNG under .bin, JPEG bytes under .js,
  // gzip under .dat.gz, and a key with no extension still gets a type from its signature.
  const Case cases[] = {
      {"/a.bin", kPng, "image/png"},
      {"/a.js", {0xff, 0xd8, 0xff, 0xe0}, "image/jpeg"},
      {"/a", bytesOf("GIF89a..."), "image/gif"},
      {"/a", {'R', 'I', 'F', 'F', 0x10, 0, 0, 0, 'W', 'E', 'B', 'P'}, "image/webp"},
      {"/f.woff2", bytesOf("wOF2"), "font/woff2"},
      {"/f.woff", bytesOf("wOFF"), "font/woff"},
      {"/f.ttf", {0x00, 0x01, 0x00, 0x00, 0x00, 0x10}, "font/ttf"},
      {"/f.pfb", bytesOf("true...."), "font/ttf"},
      {"/f.otf", bytesOf("OTTO...."), "font/otf"},
      {"/sql.wasm", {0x00, 'a', 's', 'm', 1, 0, 0, 0}, "application/wasm"},
      {"/freq.json.gz", kGzip, "application/gzip"},
      {"/data.dat.gz", kGzip, "application/gzip"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(contentTypeFor(c.key, c.head), c.type);
  }
}

TEST(ContentType, ExtensionThenGeneric) {
  struct Case {
    const char* key;
    const char* type;
  };
  // With no known signature the extension decides, matched without regard to case; only the last
  // segment's extension counts, so /dir.js/file is generic. Some extensions, including .ttf once
  // its signature is absent, get application/octet-stream.
  const Case cases[] = {
      {"/index.html", "text/html"},
      {"/INDEX.HTML", "text/html"},
      {"/sw.js", "text/javascript"},
      {"/mod.mjs", "text/javascript"},
      {"/s.css", "text/css"},
      {"/d.json", "application/json"},
      {"/index.txt", "text/plain"},
      {"/i.svg", "image/svg+xml"},
      {"/t.csv", "text/csv"},
      {"/favicon.ico", "image/vnd.microsoft.icon"},
      {"/v.mp4", "video/mp4"},
      {"/doc.rtf", "application/rtf"},
      {"/manifest.webmanifest", "application/octet-stream"},
      {"/cmaps/UniGB-UCS2-H.bcmap", "application/octet-stream"},
      {"/font.ttf", "application/octet-stream"},
      {"/no-extension", "application/octet-stream"},
      {"/dir.js/file", "application/octet-stream"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    // The same plain-text bytes for every key, so no signature can match and only the extension
    // decides.
    EXPECT_EQ(contentTypeFor(c.key, bytesOf("plain text")), c.type);
  }
}

TEST(PercentDecode, DecodesUtf8AndReplacesInvalidSequences) {
  struct Case {
    const char* in;
    const char* out;
  };
  // Only well-formed %XX escapes decode: a lone or short percent and non-hex digits stay literal,
  // plus stays plus, and %2F becomes a slash. Invalid UTF-8, escaped or raw, becomes the
  // replacement character EF BF BD, one per rejected byte, though a cut-off prefix of a valid
  // sequence yields just one.
  const Case cases[] = {
      {"plain", "plain"},
      {"a%20b", "a b"},
      {"%e6%97%a5%E6%9C%AC", "\xE6\x97\xA5\xE6\x9C\xAC"},
      {"a+b", "a+b"},
      {"100%", "100%"},
      {"%4", "%4"},
      {"%zz", "%zz"},
      {"%2F", "/"},
      {"%FF", "\xEF\xBF\xBD"},
      {"%C3", "\xEF\xBF\xBD"},
      {"%C3x", "\xEF\xBF\xBDx"},
      {"%E6%97", "\xEF\xBF\xBD"},                             // truncated sequence: one replacement
      {"%C0%AF", "\xEF\xBF\xBD\xEF\xBF\xBD"},                 // overlong
      {"%ED%A0%80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogate
      {"%F4%90%80%80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"\xC3\xA9", "\xC3\xA9"},
      {"\xE9t\xE9", "\xEF\xBF\xBDt\xEF\xBF\xBD"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(percentDecodeUtf8(c.in), c.out);
  }
}

TEST(ContentTableResolve, InvalidPercentSequenceBecomesReplacementCharacter) {
  const Bytes image = buildContentImage(
      {{"/index.html", bytesOf("root")}, {"/\xEF\xBF\xBD.txt", bytesOf("replaced")}});
  const ContentTable table = ContentTable::fromImage(image);
  // %FF decodes to the replacement character, so the request finds the key stored with that
  // character in UTF-8.
  auto resolved = table.resolve("/%FF.txt");
  ASSERT_TRUE(resolved.has_value());
  EXPECT_EQ(textOf(resolved->body), "replaced");
}

}  // namespace
}  // namespace mirel::host
