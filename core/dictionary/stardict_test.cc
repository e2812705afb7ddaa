/*
 * Tests the StarDict reader against small dictionaries that makeStarDict writes in real ".idx"
 * order, opened as plain or DictZip data through filesOf, plus one installed dictionary when
 * present. Failures are checked through errorCode, which turns a thrown mirel::Error into its
 * code. The key-index tests reuse one file across several opens, so their steps must run in the
 * order written.
 */
#include "core/dictionary/stardict.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "core/dictionary/test_support.h"
#include "core/error.h"

namespace mirel::dict {
namespace {

using dictionary::testing::bytesOf;
using dictionary::testing::dictZip;
using dictionary::testing::makeStarDict;
using dictionary::testing::StarDictFixture;
using dictionary::testing::TempDir;

// In ".idx" order "ČD" (bytes C4 8C) precedes "čabraka" (C4 8D), while folded "čd" follows
// "čabraka"; "Apple" and "apple" fold to the same key.
const std::vector<std::pair<std::string, std::string>> kEntries = {
    {"apple", "a round fruit"}, {"Apple", "a company"},           {"čabraka", "caparison (Czech)"},
    {"ČD", "Czech Railways"},   {"cabbage", "a leafy vegetable"}, {"zebra", "a striped animal"},
    {"Straße", "street"},       {"run", "to move fast"},
};

// The 16-byte chunk length spreads the bodies over several DictZip chunks, so reads cross chunk
// boundaries.
StarDictFiles filesOf(const StarDictFixture& f, bool compressed) {
  return {bytesOf(f.ifo), f.idx, memorySource(compressed ? dictZip(f.dict, 16) : f.dict),
          std::nullopt};
}

std::vector<std::string> words(const std::vector<StarDictMatch>& matches) {
  std::vector<std::string> out;
  for (const auto& m : matches) out.push_back(m.word);
  return out;
}

// Returns "" when fn completes; exceptions other than Error propagate and fail the test.
std::string errorCode(const std::function<void()>& fn) {
  try {
    fn();
  } catch (const Error& e) {
    return e.code();
  }
  return "";
}

// Covers the skipped magic line, a "\r\n" ending, padded values, a second '=' kept in the value
// and a repeated key where the first value wins.
TEST(ParseIfo, ReadsKeyValueLines) {
  auto info = parseIfo(
      "StarDict's dict ifo file\nversion=2.4.2\r\nbookname= My Dict \n"
      "description=a=b\nbookname=second\n");
  EXPECT_EQ(info["bookname"], "My Dict");
  EXPECT_EQ(info["description"], "a=b");
  EXPECT_EQ(info["version"], "2.4.2");
  EXPECT_FALSE(info.contains("StarDict's dict ifo file"));
}

TEST(FoldKey, FoldsBeyondAscii) {
  EXPECT_EQ(foldKey("ČD"), "čd");
  EXPECT_EQ(foldKey("ČABRAKA"), "čabraka");
  EXPECT_EQ(foldKey("Apple"), "apple");
}

class StarDictLookup : public ::testing::TestWithParam<bool> {};

// Runs once with plain and once with DictZip data.
TEST_P(StarDictLookup, FindsHeadwordsIgnoringCaseBeyondAscii) {
  auto dict = openStarDict(filesOf(makeStarDict(kEntries), GetParam()));
  EXPECT_EQ(dict->name(), "Test Dictionary");
  EXPECT_EQ(dict->headwordCount(), kEntries.size());
  struct Case {
    std::string query;
    std::vector<std::string> words;
  };
  // Look-ups match whole folded keys only: "cab" and "" return nothing.
  for (const Case& c : std::vector<Case>{
           {"čabraka", {"čabraka"}},
           {"ČABRAKA", {"čabraka"}},
           {"čd", {"ČD"}},
           {"ČD", {"ČD"}},
           {"APPLE", {"Apple", "apple"}},  // every case variant, in .idx order
           {"zebra", {"zebra"}},
           {"strasse", {"Straße"}},
           {"cab", {}},
           {"", {}},
       }) {
    EXPECT_EQ(words(dict->lookup(c.query)), c.words) << c.query;
  }
  auto run = dict->lookup("run");
  ASSERT_EQ(run.size(), 1u);
  // The type letter comes from the default "sametypesequence=m".
  EXPECT_EQ(run[0].type, 'm');
  EXPECT_EQ(run[0].body, "to move fast");
}

INSTANTIATE_TEST_SUITE_P(PlainAndDictZip, StarDictLookup, ::testing::Bool());

TEST(StarDict, HtmlTypeAndAttribution) {
  auto f = makeStarDict({{"word", "<b>bold</b>"}}, "sametypesequence=h\nauthor=A. Author\n");
  auto dict = openStarDict(filesOf(f, true));
  EXPECT_EQ(dict->attribution(), "A. Author");
  auto m = dict->lookup("WORD");
  ASSERT_EQ(m.size(), 1u);
  EXPECT_EQ(m[0].type, 'h');
  EXPECT_EQ(m[0].body, "<b>bold</b>");

  auto withCopyright =
      makeStarDict({{"w", "x"}}, "sametypesequence=m\nauthor=A\ncopyright=GPL, B\n");
  EXPECT_EQ(openStarDict(filesOf(withCopyright, false))->attribution(), "GPL, B");
}

TEST(StarDict, OnlySingleLetterTypeSequencesAreRead) {
  // Two letters, a missing field and an empty value all open fine, but lookup throws.
  for (std::string extra : {"sametypesequence=tm\n", "", "sametypesequence=\n"}) {
    auto dict = openStarDict(filesOf(makeStarDict({{"w", "x"}}, extra), false));
    EXPECT_EQ(errorCode([&] { dict->lookup("w"); }), "stardict_unsupported") << extra;
  }
}

TEST(StarDict, RefusesMalformedIndexes) {
  auto f = makeStarDict({{"w", "x"}});
  StarDictFixture longWord = f;
  // A 300-byte headword has no NUL within the 257-byte window.
  longWord.idx = Bytes(300, 'a');
  longWord.idx.push_back(0);
  longWord.idx.resize(longWord.idx.size() + 8, 0);
  StarDictFixture cut = f;
  // Drops the last three bytes of the final size field, so the index ends inside an entry.
  cut.idx.resize(cut.idx.size() - 3);
  StarDictFixture past = f;
  // The body "x" sits at offset 0, so a size of 200 ends past the one-byte data; this passes open
  // and only fails on lookup.
  past.idx[past.idx.size() - 1] = 200;  // size beyond the data
  StarDictFixture wide = makeStarDict({{"w", "x"}}, "sametypesequence=m\nidxoffsetbits=64\n");

  EXPECT_EQ(errorCode([&] { openStarDict(filesOf(longWord, false)); }), "stardict_format");
  EXPECT_EQ(errorCode([&] { openStarDict(filesOf(cut, false)); }), "stardict_format");
  EXPECT_EQ(errorCode([&] { openStarDict(filesOf(wide, false)); }), "stardict_format");
  auto dict = openStarDict(filesOf(past, true));
  EXPECT_EQ(errorCode([&] { dict->lookup("w"); }), "stardict_format");
  // A size of 4 GiB is refused before anything is read or reserved.
  StarDictFixture huge = f;
  // Sets the entry's 4-byte size field to 0xFFFFFFFF.
  for (std::size_t i = huge.idx.size() - 4; i < huge.idx.size(); ++i) huge.idx[i] = 0xFF;
  // The source claims UINT64_MAX bytes, so only the 64 MiB limit can refuse the entry; any real
  // read throws a logic_error that errorCode does not catch.
  ByteSource claimsEverything{UINT64_MAX, [](std::uint64_t, std::uint64_t length) -> Bytes {
                                if (length <= 2) return bytesOf("ab");  // the signature check
                                throw std::logic_error("must not be read");
                              }};
  auto hostile = openStarDict({bytesOf(huge.ifo), huge.idx, claimsEverything, std::nullopt});
  EXPECT_EQ(errorCode([&] { hostile->lookup("w"); }), "stardict_format");
}

TEST(StarDict, MalformedUtf8BecomesReplacementCharacters) {
  auto dict = openStarDict(filesOf(makeStarDict({{"w",
                                                  "a\xFF"
                                                  "b"}}),
                                   false));
  EXPECT_EQ(dict->lookup("w").at(0).body,
            "a\xEF\xBF\xBD"
            "b");
}

// Opens one dictionary repeatedly with the same key-index path, whose "keys" folder does not exist
// at first.
TEST(StarDict, KeyIndexIsStoredAndReused) {
  TempDir dir;
  const auto file = dir.path() / "keys" / "dict.keys";
  auto f = makeStarDict(kEntries);
  {
    auto dict = openStarDict(filesOf(f, true), {file});
    EXPECT_EQ(words(dict->lookup("čd")), std::vector<std::string>{"ČD"});
  }
  ASSERT_TRUE(std::filesystem::exists(file));
  const auto size = std::filesystem::file_size(file);
  {
    auto dict = openStarDict(filesOf(f, true), {file});
    EXPECT_EQ(words(dict->lookup("ČABRAKA")), std::vector<std::string>{"čabraka"});
  }
  // A damaged or stale key index is rebuilt, never trusted.
  {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    // The right magic followed by too few bytes makes loading fail with a short read.
    out << "MRLSDKX1 garbage";
  }
  auto dict = openStarDict(filesOf(f, true), {file});
  EXPECT_EQ(words(dict->lookup("zebra")), std::vector<std::string>{"zebra"});
  // The rebuilt key index has the same size, so it was rewritten in full.
  EXPECT_EQ(std::filesystem::file_size(file), size);
  // Another dictionary's index with the same file name is not taken for this one.
  auto other = makeStarDict({{"only", "one"}});
  // This ".idx" has another size, so the header check rejects the kept file and a fresh key index
  // is built.
  auto second = openStarDict(filesOf(other, false), {file});
  EXPECT_EQ(words(second->lookup("only")), std::vector<std::string>{"only"});
  EXPECT_TRUE(second->lookup("zebra").empty());
}

}  // namespace
}  // namespace mirel::dict

namespace mirel::dict {
namespace {

// A missing file yields empty bytes.
Bytes readFileBytes(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Debian's stardict-czech: a real DictZip file whose ".idx" order misses
// headwords with Czech capitals in a plain binary search.
TEST(StarDictDebian, CzechHeadwordsBeyondAscii) {
  const std::filesystem::path dir = "/usr/share/stardict/dic";
  // Skipped rather than failed when the package is absent.
  if (!std::filesystem::exists(dir / "czech-cizi.ifo"))
    GTEST_SKIP() << "stardict-czech is not installed";
  StarDictFiles files{readFileBytes(dir / "czech-cizi.ifo"), readFileBytes(dir / "czech-cizi.idx"),
                      memorySource(readFileBytes(dir / "czech-cizi.dict.dz")), std::nullopt};
  auto dict = openStarDict(std::move(files));
  EXPECT_EQ(dict->name(), "Slovník cizích slov");
  EXPECT_EQ(dict->headwordCount(), 18259u);
  for (const char* word : {"čabraka", "ČABRAKA", "čd", "ČD"}) {
    auto matches = dict->lookup(word);
    ASSERT_FALSE(matches.empty()) << word;
    // This dictionary's entries carry the type letter 'g'.
    EXPECT_EQ(matches[0].type, 'g');
    EXPECT_FALSE(matches[0].body.empty());
  }
}

}  // namespace
}  // namespace mirel::dict

namespace mirel::dict {
namespace {

TEST(StarDictBodies, IllFormedUtf8BecomesReplacementCharacters) {
  struct Case {
    std::string body;
    std::string expected;
  };
  // U+FFFD encoded in UTF-8.
  const std::string bad = "\xEF\xBF\xBD";
  // The first case is well-formed and must pass unchanged; the others fix how many replacement
  // characters each ill-formed sequence yields.
  for (const Case& c : std::vector<Case>{
           {"caf\xC3\xA9 \xE8\x8C\xB6 \xF0\x9F\x98\x80",
            "caf\xC3\xA9 \xE8\x8C\xB6 \xF0\x9F\x98\x80"},
           {"a\xFF"
            "b",
            "a" + bad + "b"},
           {"a\xC3", "a" + bad},
           {"a\xC0\xAF"
            "b",
            "a" + bad + bad + "b"},
           {"a\xED\xA0\x80"
            "b",
            "a" + bad + "b"},
           {"a\xF4\x90\x80\x80"
            "b",
            "a" + bad + bad + bad + bad + "b"},
       }) {
    auto f = dictionary::testing::makeStarDict({{"w", c.body}}, "sametypesequence=m\n");
    auto dict = openStarDict(
        {dictionary::testing::bytesOf(f.ifo), f.idx, memorySource(f.dict), std::nullopt});
    auto matches = dict->lookup("w");
    ASSERT_EQ(matches.size(), 1u);
    EXPECT_EQ(matches[0].body, c.expected);
  }
}

}  // namespace
}  // namespace mirel::dict

namespace mirel::dict {
namespace {

// 2000 extra headwords make the ".idx" far larger than the single entry a look-up may read.
TEST(StarDictIndexSource, WithAKeptKeyIndexTheIdxIsReadOnlyPerMatch) {
  std::vector<std::pair<std::string, std::string>> entries;
  for (int i = 0; i < 2000; ++i) entries.push_back({"word" + std::to_string(i), "body"});
  entries.push_back({"ČD", "Czech Railways"});
  auto f = dictionary::testing::makeStarDict(entries, "sametypesequence=m\n");
  testing::TempDir dir;
  const auto keys = dir.path() / "idx.keys";
  std::uint64_t bytesRead = 0;
  // Wraps the in-memory ".idx" and adds every returned byte to bytesRead; inner is captured by
  // value so each source owns its copy.
  auto tracked = [&] {
    ByteSource inner = memorySource(f.idx);
    return ByteSource{inner.size, [&bytesRead, inner](std::uint64_t o, std::uint64_t l) {
                        Bytes b = inner.read(o, l);
                        bytesRead += b.size();
                        return b;
                      }};
  };
  auto open = [&] {
    StarDictFiles files{
        dictionary::testing::bytesOf(f.ifo), {}, memorySource(f.dict), std::nullopt, tracked()};
    return openStarDict(std::move(files), {keys, {}});
  };
  open();  // builds and keeps the key index: reads the whole .idx once
  EXPECT_EQ(bytesRead, f.idx.size());

  bytesRead = 0;
  auto dict = open();
  EXPECT_EQ(bytesRead, 0u);
  auto matches = dict->lookup("čd");
  ASSERT_EQ(matches.size(), 1u);
  EXPECT_EQ(matches[0].word, "ČD");
  EXPECT_EQ(matches[0].body, "Czech Railways");
  // At most one entry window: 256 headword bytes, the NUL and 8 bytes of offset and size.
  EXPECT_LE(bytesRead, 256u + 1 + 8);
  // A miss is settled by the key index alone and reads no entry.
  EXPECT_TRUE(dict->lookup("absent").empty());
}

}  // namespace
}  // namespace mirel::dict
