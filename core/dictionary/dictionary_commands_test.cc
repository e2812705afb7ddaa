/*
 * Drives the dictionary commands end to end through a CommandRegistry over a temporary data
 * directory. StarDict sets are built in memory, and MDict fixtures are read from the source tree.
 * The helpers pack files into the dictionary.import form and turn thrown errors into their codes.
 * They also count the stored files under dictionaries/files. The tests cover the seeded online
 * record, file selection and naming, look-up order, enabling, removal and file clean-up. They also
 * cover argument checks, HTML sanitising, inlined MDict images, imports from disk paths, and a
 * refused MDict that leaves nothing behind.
 */
#include "core/dictionary/dictionary_commands.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "core/command_test_support.h"
#include "core/dictionary/dictionary_store.h"
#include "core/dictionary/test_support.h"
#include "core/storage/storage.h"

namespace mirel::dict {
namespace {

using dictionary::testing::bytesOf;
using dictionary::testing::dictZip;
using dictionary::testing::makeStarDict;
using nlohmann::json;

// Reads MIREL_SOURCE_DIR/testdata/dictionary/<name>; a file that cannot be opened yields empty
// bytes rather than an error.
Bytes fixture(const std::string& name) {
  std::ifstream in(std::string(MIREL_SOURCE_DIR) + "/testdata/dictionary/" + name,
                   std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

struct File {
  std::string name;
  Bytes bytes;
};

class DictionaryCommandsTest : public CommandsTest {
 protected:
  DictionaryCommandsTest() { registerDictionaryCommands(registry_, storage_); }

  // Lists names with sizes and concatenates the bytes in the same order, which is the layout
  // uploadFiles slices.
  json import(const std::vector<File>& files) {
    json list = json::array();
    Bytes bytes;
    for (const File& f : files) {
      list.push_back({{"name", f.name}, {"size", f.bytes.size()}});
      bytes.insert(bytes.end(), f.bytes.begin(), f.bytes.end());
    }
    return registry_.run("dictionary.import", CommandInput{{{"files", list}}, bytes}).json;
  }

  // Returns the code of a failed import, or an empty string when the import succeeds.
  std::string importError(const std::vector<File>& files) {
    try {
      import(files);
    } catch (const Error& e) {
      return e.code();
    }
    return "";
  }

  // The entry list repeats the run pair on purpose, so a look-up can check that the repeated entry
  // shows once.
  std::vector<File> starDictFiles(const std::string& bookname = "Czech–English") {
    auto f = makeStarDict(
        {{"čabraka", "caparison"}, {"ČD", "Czech Railways"}, {"run", "běžet"}, {"run", "běžet"}},
        "sametypesequence=m\ncopyright=GNU FDL\n", bookname);
    return {{"cz.ifo", bytesOf(f.ifo)}, {"cz.idx", f.idx}, {"cz.dict.dz", dictZip(f.dict, 32)}};
  }

  std::filesystem::path filesRoot() const { return dir_.path() / "dictionaries" / "files"; }

  // Counts regular files under the blob root, skipping any whose parent directory is named tmp.
  std::size_t storedFiles() const {
    std::size_t n = 0;
    if (!std::filesystem::exists(filesRoot())) return 0;
    for (const auto& e : std::filesystem::recursive_directory_iterator(filesRoot())) {
      if (e.is_regular_file() && e.path().parent_path().filename() != "tmp") ++n;
    }
    return n;
  }

  testing::TempDir dir_;
  Storage storage_{dir_.path()};
};

TEST_F(DictionaryCommandsTest, CatalogueIsSeededWithTheOnlineDictionary) {
  json list = run("dictionary.list", json::object());
  ASSERT_EQ(list.size(), 1u);
  // seedRecord is what loadCatalog writes into an empty store.
  EXPECT_EQ(list[0], seedRecord());
  EXPECT_EQ(list[0]["name"], "Free Dictionary");
  EXPECT_EQ(run("dictionary.kinds", json::object()).size(), 7u);
}

TEST_F(DictionaryCommandsTest, ImportsStarDictAndLooksUpWithLemmaFallback) {
  json record = import(starDictFiles());
  EXPECT_EQ(record["kind"], "stardict");
  EXPECT_EQ(record["name"], "Czech–English");
  EXPECT_EQ(record["enabled"], true);
  // Order 1: the seeded online record holds 0, and an import takes the largest order plus one.
  EXPECT_EQ(record["order"], 1);
  EXPECT_EQ(record["id"].get<std::string>().size(), 36u);
  // Three stored files: the .ifo, the .idx and the .dict.dz.
  EXPECT_EQ(storedFiles(), 3u);

  json groups = run("dictionary.lookup", {{"word", "ČABRAKA"}, {"lang", "cs"}});
  ASSERT_EQ(groups.size(), 1u);
  EXPECT_EQ(groups[0]["dictionaryName"], "Czech–English");
  EXPECT_EQ(groups[0]["kind"], "stardict");
  EXPECT_EQ(
      groups[0]["entries"][0],
      (json{{"word", "čabraka"}, {"text", "caparison"}, {"attribution", {{"name", "GNU FDL"}}}}));
  // Lemma fallback ("running" → "run"); the repeated entry shows once.
  groups = run("dictionary.lookup", {{"word", "running"}, {"lang", "en"}});
  ASSERT_EQ(groups.size(), 1u);
  EXPECT_EQ(groups[0]["entries"].size(), 1u);
  // With exact set, "running" no longer reaches "run", so there are no groups.
  EXPECT_TRUE(run("dictionary.lookup", {{"word", "running"}, {"exact", true}}).empty());
  // The key index was stored beside the dictionary.
  EXPECT_TRUE(std::filesystem::exists(dir_.path() / "dictionaries" / "keys" /
                                      (record["files"]["idx"].get<std::string>() + ".keys")));
}

TEST_F(DictionaryCommandsTest, SelectionRules) {
  auto files = starDictFiles("");
  // Only .ifo and .idx: incomplete; an unrelated file beside a complete set is ignored.
  EXPECT_EQ(importError({files[0], files[1]}), "incomplete");
  // Ten 'x' bytes named cz.dict beside the .ifo and .idx still leave the set incomplete.
  EXPECT_EQ(importError({files[0], files[1], {"cz.dict", Bytes(10, 'x')}}), "incomplete");
  json record = import({files[0], {"notes.txt", bytesOf("hello")}, files[1], files[2]});
  EXPECT_EQ(record["name"], "cz");  // no bookname: the .ifo's file name
  EXPECT_EQ(storedFiles(), 3u);
  // An empty upload is also incomplete; the refused imports stored nothing, so the count stays at
  // the three from the successful import.
  EXPECT_EQ(importError({}), "incomplete");
  EXPECT_EQ(storedFiles(), 3u);
}

TEST_F(DictionaryCommandsTest, EnableOrderAndRemove) {
  json a = import(starDictFiles("Beta"));
  auto other = makeStarDict({{"run", "other"}}, "sametypesequence=m\n", "Alpha");
  json b = import({{"o.ifo", bytesOf(other.ifo)},
                   {"o.idx", other.idx},
                   {"o.dict.dz", dictZip(other.dict, 64)}});
  // The second import lands after the first, with order 2.
  EXPECT_EQ(b["order"], 2);

  auto names = [&](const json& groups) {
    std::vector<std::string> out;
    for (const json& g : groups) out.push_back(g["dictionaryName"]);
    return out;
  };
  // Groups follow catalogue order: Beta, imported first, comes before Alpha.
  EXPECT_EQ(names(run("dictionary.lookup", {{"word", "run"}})),
            (std::vector<std::string>{"Beta", "Alpha"}));
  // free-dictionary is listed last, so its order becomes 2 and it sorts third in the catalogue.
  run("dictionary.order", {{"ids", {b["id"], a["id"], "free-dictionary"}}});
  EXPECT_EQ(names(run("dictionary.lookup", {{"word", "run"}})),
            (std::vector<std::string>{"Alpha", "Beta"}));
  EXPECT_EQ(run("dictionary.list", json::object())[2]["id"], "free-dictionary");
  run("dictionary.enable", {{"id", b["id"]}, {"enabled", false}});
  EXPECT_EQ(names(run("dictionary.lookup", {{"word", "run"}})), std::vector<std::string>{"Beta"});

  EXPECT_EQ(errorCode("dictionary.remove", {{"id", "free-dictionary"}}), "invalid_argument");
  EXPECT_EQ(errorCode("dictionary.enable", {{"id", "nope"}, {"enabled", true}}), "not_found");
  // A missing enabled flag is refused with invalid_argument.
  EXPECT_EQ(errorCode("dictionary.enable", {{"id", a["id"]}}), "invalid_argument");
  // Switching the online dictionary off is allowed even though removing it is not, and it stays in
  // the catalogue.
  run("dictionary.enable", {{"id", "free-dictionary"}, {"enabled", false}});
  EXPECT_EQ(run("dictionary.list", json::object()).size(), 3u);

  EXPECT_TRUE(run("dictionary.remove", {{"id", a["id"]}}).get<bool>());
  EXPECT_FALSE(run("dictionary.remove", {{"id", a["id"]}}).get<bool>());
  // No other record names a's three files, so they are removed; b's three remain.
  EXPECT_EQ(storedFiles(), 3u);
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / "dictionaries" / "keys" /
                                       (a["files"]["idx"].get<std::string>() + ".keys")));
  // Only b and the online dictionary remain, and both are switched off, so nothing answers.
  EXPECT_TRUE(run("dictionary.lookup", {{"word", "run"}}).empty());
  run("dictionary.remove", {{"id", b["id"]}});
  // With the last imported dictionary gone, no stored files remain.
  EXPECT_EQ(storedFiles(), 0u);
  // Removing every imported dictionary keeps the (switched-off) online one.
  json list = run("dictionary.list", json::object());
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0]["enabled"], false);
}

TEST_F(DictionaryCommandsTest, ImportArgumentsAreChecked) {
  auto bad = [&](json args, Bytes bytes) {
    try {
      registry_.run("dictionary.import", CommandInput{std::move(args), std::move(bytes)});
    } catch (const Error& e) {
      return e.code();
    }
    return std::string();
  };
  EXPECT_EQ(bad(json::object(), {}), "invalid_argument");
  // Size 5 over 3 bytes: more than was sent.
  EXPECT_EQ(bad({{"files", {{{"name", "a.ifo"}, {"size", 5}}}}}, Bytes(3)), "invalid_argument");
  // Size 1 over 3 bytes: two bytes are left over.
  EXPECT_EQ(bad({{"files", {{{"name", "a.ifo"}, {"size", 1}}}}}, Bytes(3)), "invalid_argument");
  // A negative size is refused before any slicing.
  EXPECT_EQ(bad({{"files", {{{"name", "a.ifo"}, {"size", -1}}}}}, Bytes(3)), "invalid_argument");
}

// A flag or list of another type is the caller's mistake, not a silent default.
TEST_F(DictionaryCommandsTest, WrongTypedArgumentsAreRefused) {
  // Each case gives one argument a value of the wrong JSON type.
  const std::pair<const char*, json> cases[] = {
      {"dictionary.lookup", {{"word", "run"}, {"exact", "yes"}}},
      {"dictionary.enable", {{"id", "web"}, {"enabled", 1}}},
      {"dictionary.order", {{"ids", "web"}}},
      {"dictionary.importFiles", {{"paths", "/tmp/a.ifo"}}},
  };
  for (const auto& [command, args] : cases) {
    EXPECT_EQ(errorCode(command, args), kInvalidArgument) << command << " " << args.dump();
  }
}

TEST_F(DictionaryCommandsTest, BrokenDictionaryAnswersNothingAndOthersStillAnswer) {
  auto broken = makeStarDict({{"run", "x"}}, "sametypesequence=m\n", "Broken");
  Bytes idx = broken.idx;
  idx.resize(idx.size() - 2);  // cut inside its only entry
  import({{"b.ifo", bytesOf(broken.ifo)},
          {"b.idx", idx},
          { "b.dict.dz",
            dictZip(broken.dict, 64) }});
  import(starDictFiles("Good"));
  // The broken dictionary still imported; the look-up answers from the good one alone instead of
  // failing.
  json groups = run("dictionary.lookup", {{"word", "run"}});
  ASSERT_EQ(groups.size(), 1u);
  EXPECT_EQ(groups[0]["dictionaryName"], "Good");
}

TEST_F(DictionaryCommandsTest, HtmlEntriesReachThePageSanitised) {
  auto f = makeStarDict(
      {{"run", R"h(<b onclick="steal()">run</b><script>steal()</script>)h"
               R"h(<img src="https://t.example/p.gif"><a href="javascript:x">go</a>)h"}},
      "sametypesequence=h\n", "Html");
  import({{"h.ifo", bytesOf(f.ifo)}, {"h.idx", f.idx}, { "h.dict.dz", dictZip(f.dict, 64) }});
  json groups = run("dictionary.lookup", {{"word", "run"}, {"exact", true}});
  ASSERT_EQ(groups.size(), 1u);
  // The onclick attribute, the script element, the image and the javascript: link target are all
  // removed, leaving only b and a with their text.
  EXPECT_EQ(groups[0]["entries"][0]["html"], "<b>run</b><a>go</a>");
}

TEST_F(DictionaryCommandsTest, ImportsMDictAndAnswersWithInlinedImages) {
  auto star = starDictFiles();
  // An .mdx among StarDict files: only the MDict dictionary is imported.
  json record = import({star[0],
                        {"v2.mdx", fixture("v2.mdx")},
                        star[1],
                        {"v2.mdd", fixture("images.mdd")},
                        star[2]});
  EXPECT_EQ(record["kind"], "mdict");
  EXPECT_EQ(record["name"], "Test MDict & Co");
  EXPECT_TRUE(record["mdict"].contains("mdd"));
  EXPECT_FALSE(record.contains("files"));
  // Two stored files, the .mdx and the .mdd; none of the StarDict files in the same upload were
  // stored.
  EXPECT_EQ(storedFiles(), 2u);

  // The second entry's HTML has the .mdd image inlined as a data URL, and the entry gets the
  // dictionary's name as its attribution.
  json groups = run("dictionary.lookup", {{"word", "apples"}, {"lang", "en"}});
  ASSERT_EQ(groups.size(), 1u);
  ASSERT_EQ(groups[0]["entries"].size(), 2u);
  const std::string html = groups[0]["entries"][1]["html"];
  EXPECT_NE(html.find(R"(src="data:image/png;base64,)"), std::string::npos) << html;
  EXPECT_NE(html.find(R"(data-entry="red fruit")"), std::string::npos) << html;
  EXPECT_EQ(groups[0]["entries"][1]["attribution"]["name"], "Test MDict & Co");
}

TEST_F(DictionaryCommandsTest, ImportsFromFilesOnDisk) {
  testing::TempDir src;
  // Writes the bytes under the source directory and returns the path as text for the paths
  // argument.
  auto write = [&](const std::string& name, const Bytes& bytes) {
    std::ofstream(src.path() / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    return (src.path() / name).string();
  };
  std::vector<std::string> paths;
  for (const File& f : starDictFiles()) paths.push_back(write(f.name, f.bytes));
  json record = run("dictionary.importFiles", {{"paths", paths}});
  EXPECT_EQ(record["name"], "Czech–English");
  EXPECT_EQ(run("dictionary.lookup", {{"word", "čd"}})[0]["entries"][0]["word"], "ČD");

  json mdict = run("dictionary.importFiles", {{"paths", {write("v2.mdx", fixture("v2.mdx"))}}});
  EXPECT_EQ(mdict["name"], "Test MDict & Co");
  EXPECT_EQ(errorCode("dictionary.importFiles", {{"paths", {(src.path() / "none.ifo").string()}}}),
            "not_found");
  // A lone .ifo path is refused as incomplete.
  EXPECT_EQ(errorCode("dictionary.importFiles", {{"paths", {paths[0]}}}), "incomplete");
  EXPECT_EQ(errorCode("dictionary.importFiles", {{"paths", "x"}}), "invalid_argument");
}

TEST_F(DictionaryCommandsTest, RefusedMDictLeavesNothingBehind) {
  Bytes v3 = fixture("v2.mdx");
  // Version "2.0" → "3.0" in the UTF-16 header.
  for (std::size_t i = 0; i + 1 < v3.size(); ++i) {
    if (v3[i] == '2' && v3[i + 1] == 0 && v3[i + 2] == '.') {
      v3[i] = '3';
      break;
    }
  }
  // The changed version is refused with the code "version".
  EXPECT_EQ(importError({{"v3.mdx", v3}}), "version");
  // Nothing was stored, and the catalogue holds only the seeded record.
  EXPECT_EQ(storedFiles(), 0u);
  EXPECT_EQ(run("dictionary.list", json::object()).size(), 1u);
}

}  // namespace
}  // namespace mirel::dict
