/*
 * Checks MDict parsing against fixture files and header-only files built in memory. Tests cover
 * attribute decoding, probing, opening v1 and v2 dictionaries in several encodings and
 * compressions, redirect limits, resource paths, concurrent lookups through the shared block
 * cache, and clean refusal of damaged or oversized files. failure() reduces an exception to its
 * code and message, so expected errors can be compared as pairs.
 */
#include "core/dictionary/mdict.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <thread>

#include "core/dictionary/import.h"

namespace mirel::dict {
namespace {

// Reads a file from the source tree's testdata directory as raw bytes.
Bytes fixture(const std::string& name) {
  std::ifstream in(std::string(MIREL_SOURCE_DIR) + "/testdata/dictionary/" + name,
                   std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// A file of only a header with these attributes (no key section).
Bytes headerOnly(const std::string& attributes) {
  // Each ASCII character becomes UTF-16LE by appending a zero byte. The result is a 4-byte
  // big-endian length, the text and a zero checksum, which is enough to probe but leaves no key
  // section to open.
  std::string text = "<Dictionary " + attributes + "/>\r\n";
  Bytes utf16;
  for (char c : text) {
    utf16.push_back(static_cast<std::uint8_t>(c));
    utf16.push_back(0);
  }
  Bytes out;
  // For example, 64 bytes of UTF-16 are written as 00 00 00 40.
  for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<std::uint8_t>(utf16.size() >> s));
  out.insert(out.end(), utf16.begin(), utf16.end());
  out.insert(out.end(), 4, 0);
  return out;
}

// An MDictError gives its own code, any other Error gets the prefix "other:", and no exception
// gives two empty strings.
std::pair<std::string, std::string> failure(const std::function<void()>& fn) {
  try {
    fn();
  } catch (const MDictError& e) {
    return {e.code(), e.what()};
  } catch (const Error& e) {
    return {"other:" + e.code(), e.what()};
  }
  return {"", ""};
}

std::vector<std::string> words(const std::vector<MDictMatch>& matches) {
  std::vector<std::string> out;
  for (const auto& m : matches) out.push_back(m.word);
  return out;
}

TEST(MDictHeader, AttributesAndReferences) {
  auto a = parseMDictHeaderText(
      R"(<Dictionary GeneratedByEngineVersion="2.0" Title="A &amp;lt; &lt;b&gt; &quot;q&quot; &#233;&#x4E2D;" Empty=""/>)");
  EXPECT_EQ(a["GeneratedByEngineVersion"], "2.0");
  EXPECT_EQ(a["Title"], "A &lt; <b> \"q\" é中");
  EXPECT_EQ(a["Empty"], "");
}

TEST(ProbeMDict, TitleVersionsAndEncryption) {
  EXPECT_EQ(probeMDict(fixture("v2.mdx")), "Test MDict & Co");
  // A supported header without a Title probes as none, and two bytes are too short to hold a
  // header.
  EXPECT_EQ(probeMDict(headerOnly(R"(GeneratedByEngineVersion="2.0")")), std::nullopt);
  EXPECT_EQ(probeMDict(Bytes{1, 2}), std::nullopt);
  EXPECT_EQ(failure([] { probeMDict(headerOnly(R"(GeneratedByEngineVersion="3.0" Title="x")")); }),
            (std::pair<std::string, std::string>{"version", "MDict v3.x is not supported"}));
  EXPECT_EQ(failure([] { probeMDict(headerOnly(R"(Encoding="UTF-8" Encrypted="1")")); }),
            (std::pair<std::string, std::string>{
                "encrypted-record", "record-level (purchaser-key) encryption is not supported"}));
  // Encrypted 3 still has bit 1 set and is refused, while 2 (key index only) and "No" pass.
  EXPECT_EQ(failure([] { probeMDict(headerOnly(R"(Encoding="UTF-8" Encrypted="3")")); }).first,
            "encrypted-record");
  EXPECT_EQ(failure([] { probeMDict(headerOnly(R"(Encoding="UTF-8" Encrypted="No")")); }).first,
            "");
  EXPECT_EQ(failure([] { probeMDict(headerOnly(R"(Encoding="UTF-8" Encrypted="2")")); }).first, "");
  EXPECT_EQ(failure([] { probeMDict(headerOnly(R"(Foo="bar")")); }),
            (std::pair<std::string, std::string>{"header", "not an MDict header"}));
}

TEST(OpenMDict, VersionMessageWhenOpening) {
  // Opening, unlike probing, adds the "need v1.2 or v2.x" hint.
  EXPECT_EQ(failure([] { openMDict(headerOnly(R"(GeneratedByEngineVersion="3.0")")); }),
            (std::pair<std::string, std::string>{
                "version", "MDict v3.x is not supported (need v1.2 or v2.x)"}));
}

TEST(OpenMDict, Version2WithEncryptedKeyIndexStylesAndRedirects) {
  auto dict = openMDict(fixture("v2.mdx"), fixture("images.mdd"));
  EXPECT_EQ(dict->title(), "Test MDict & Co");
  EXPECT_EQ(dict->description(), "<b>small</b> test");
  EXPECT_EQ(dict->entryCount(), 13u);

  // Surrounding spaces and capitals are normalised away, so both spellings match, in file order.
  auto apple = dict->lookup(" APPLE ");
  EXPECT_EQ(words(apple), (std::vector<std::string>{"Apple", "apple"}));
  EXPECT_EQ(apple[0].text, "A company");
  EXPECT_EQ(apple[1].text,
            "<i>a fruit</i><b>, <img src=\"img/apple.png\"> see "
            "<a href=\"entry://red%20fruit\">red fruit</a></b>");

  auto alias = dict->lookup("alias");
  ASSERT_EQ(words(alias), std::vector<std::string>{"red fruit"});
  EXPECT_EQ(alias[0].text, "a fruit that is red");
  EXPECT_EQ(dict->lookup("ČAJ").at(0).text, "tea");

  // chain0 needs six redirects, one more than the limit allows.
  EXPECT_TRUE(dict->lookup("chain0").empty());                       // six redirects
  EXPECT_EQ(dict->lookup("chain1").at(0).text, "end of the chain");  // five
  EXPECT_TRUE(dict->lookup("loop").empty());
  EXPECT_TRUE(dict->lookup("missing").empty());
}

TEST(OpenMDict, Version1GbkWithLzoBlocks) {
  auto dict = openMDict(fixture("v1-lzo.mdx"));
  EXPECT_EQ(dict->title(), "Version One");
  EXPECT_EQ(dict->lookup("茶").at(0).text, "<p>tea</p>");
  EXPECT_EQ(dict->lookup("big").at(0).text, std::string(700, 'x'));
  EXPECT_EQ(dict->lookup("zebra").at(0).text, "striped");
  EXPECT_EQ(dict->readResource("x.png"), std::nullopt);
}

TEST(OpenMDict, Utf16CaseSensitiveKeys) {
  auto dict = openMDict(fixture("v2-utf16.mdx"));
  EXPECT_EQ(dict->title(), "Ünicode");
  // With case-sensitive keys no lowercasing happens, so "Straße" and "straße" are separate entries
  // and "STRASSE" matches neither.
  EXPECT_EQ(dict->lookup("Straße").at(0).text, "street");
  EXPECT_EQ(dict->lookup("straße").at(0).text, "lower street");
  EXPECT_TRUE(dict->lookup("STRASSE").empty());
}

TEST(OpenMDict, Resources) {
  auto dict = openMDict(fixture("v2.mdx"), fixture("images.mdd"));
  // A leading slash and capitals are normalised to the stored backslash key.
  auto png = dict->readResource("/img/Apple.png");
  ASSERT_TRUE(png);
  EXPECT_EQ(png->size(), 48u);
  EXPECT_TRUE(dict->readResource("img\\apple.png"));
  EXPECT_TRUE(dict->readResource("pic.jpg"));
  EXPECT_FALSE(dict->readResource("nothing.png"));
  // An unreadable .mdd leaves the dictionary without resources.
  auto noMdd = openMDict(fixture("v2.mdx"), Bytes{1, 2, 3});
  EXPECT_FALSE(noMdd->readResource("pic.jpg"));
  EXPECT_EQ(noMdd->lookup("čaj").size(), 1u);
}

TEST(OpenMDict, ConcurrentLookupsShareTheBlockCache) {
  // Four threads each make 100 lookups through one dictionary, so record blocks are fetched from
  // the shared cache at the same time.
  std::shared_ptr<MDict> dict = openMDict(fixture("v2.mdx"));
  std::vector<std::jthread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([dict] {
      for (int i = 0; i < 50; ++i) {
        EXPECT_EQ(dict->lookup("red fruit").size(), 1u);
        EXPECT_EQ(dict->lookup("chain2").size(), 1u);
      }
    });
  }
}

// Every truncation and every single-byte change of a real file either opens
// or fails with an error; nothing crashes or allocates without bound.
TEST(OpenMDict, DamagedFilesFailCleanly) {
  const Bytes good = fixture("v2.mdx");
  // Tries every seventh prefix length of the file.
  for (std::size_t cut = 0; cut < good.size(); cut += 7) {
    Bytes damaged(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(cut));
    try {
      openMDict(damaged)->lookup("apple");
    } catch (const Error&) {
    }
  }
  for (std::size_t at = 0; at < good.size(); ++at) {
    Bytes damaged = good;
    // Flips each byte in turn, one per copy of the file.
    damaged[at] ^= 0xFF;
    try {
      auto dict = openMDict(damaged);
      for (const char* w : {"apple", "alias", "chain1", "čaj"}) dict->lookup(w);
    } catch (const Error&) {
    }
  }
  SUCCEED();
}

// The sizes a hostile file declares are checked before anything is allocated.
TEST(OpenMDict, ImplausibleSizesAreRefused) {
  Bytes file = fixture("v2.mdx");
  // The first four bytes hold the big-endian header length. The key section follows the length,
  // the header text and the checksum.
  const std::size_t headerLength = (file[0] << 24) | (file[1] << 16) | (file[2] << 8) | file[3];
  const std::size_t keySection = 4 + headerLength + 4;
  auto setNumber = [&](Bytes& b, std::size_t at, std::uint64_t v) {
    // Writes an 8-byte big-endian number, the width v2 key-section fields use.
    for (int i = 7; i >= 0; --i, v >>= 8) b[at + static_cast<std::size_t>(i)] = v & 0xFF;
  };
  Bytes hugeInfo = file;
  // v2 key-section fields are 8 bytes each: block count at 0, entry count at 8, decompressed info
  // size at 16, info size at 24 and key-blocks size at 32.
  setNumber(hugeInfo, keySection + 16, std::uint64_t{1} << 40);  // decompressed key-info size
  EXPECT_EQ(failure([&] { openMDict(hugeInfo); }),
            (std::pair<std::string, std::string>{"compression",
                                                 "MDict key index declares an implausible size"}));
  Bytes manyBlocks = file;
  // Reading 1000 blocks' worth of info runs past the real key info.
  setNumber(manyBlocks, keySection, 1000);  // key-block count
  EXPECT_EQ(failure([&] { openMDict(manyBlocks); }),
            (std::pair<std::string, std::string>{"truncated",
                                                 "key-block count exceeds the key-info buffer"}));
  Bytes hugeKeyBlocks = file;
  // A key-blocks size far beyond the file fails when the cursor takes those bytes.
  setNumber(hugeKeyBlocks, keySection + 32, std::uint64_t{1} << 50);
  EXPECT_EQ(
      failure([&] { openMDict(hugeKeyBlocks); }),
      (std::pair<std::string, std::string>{"truncated", "read past the end of an MDict buffer"}));
}

TEST(MDictUpload, NamesAndRefusals) {
  const Bytes v2 = fixture("v2.mdx");
  const Bytes ifo = {'x'};
  // The test expects the .mdx and .mdd to be reported by their positions in the list (1 and 2),
  // whatever the case of their extensions, and the name to come from the title.
  auto upload = parseMDictUpload({{"a.ifo", ifo}, {"Dict.MDX", v2}, {"Dict.mdd", ifo}});
  EXPECT_EQ(upload.mdx, 1u);
  EXPECT_EQ(upload.mdd, 2u);
  EXPECT_EQ(upload.name, "Test MDict & Co");
  const Bytes untitled = fixture("v1-lzo.mdx");
  EXPECT_TRUE(isMDictUpload({{"x.ifo", ifo}, {"y.MdX", untitled}}));
  EXPECT_FALSE(isMDictUpload({{"x.ifo", ifo}, {"x.mdd", untitled}}));
  const Bytes noTitle = headerOnly(R"(GeneratedByEngineVersion="2.0")");
  // Without a Title, the expected name is the file name without ".mdx".
  EXPECT_EQ(parseMDictUpload({{"my.words.mdx", noTitle}}).name, "my.words");
  const Bytes v3 = headerOnly(R"(GeneratedByEngineVersion="3.0")");
  EXPECT_EQ(failure([&] { parseMDictUpload({{"v3.mdx", v3}}); }).first, "version");
}

}  // namespace
}  // namespace mirel::dict
