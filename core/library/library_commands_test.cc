/*
 * Drives the library commands through the command registry and checks their JSON answers. The
 * fixture registers them over a Storage and LocalSettings in a temporary directory, with a reader
 * factory that turns each stored file into a LineBook, so indexing has sections and CFIs to work
 * with. Tests seed records and files straight into the library store, then call commands with run
 * and errorCode. They cover shelf filtering, sorting and grouping, argument errors, view options
 * against the settings resolver, reading status, phrase search with late excerpts, and removal.
 * Index building is polled through searchStatus until it leaves the running state, and a last test
 * registers without any reader factory.
 */
#include "core/library/library_commands.h"

#include <gtest/gtest.h>

#include "core/command_test_support.h"
#include "core/lang/text.h"
#include "core/library/collections.h"
#include "core/library/search_store.h"
#include "core/storage/database.h"
#include "core/storage/store.h"
#include "core/storage/test_util.h"

namespace mirel::library {
namespace {

using nlohmann::json;

// Each stored file is plain text, one section per paragraph line.
class LineBook : public BookText {
 public:
  // Cuts the text at each '\n' into sections; the `<=` keeps a final empty section, so "a\nb"
  // gives {"a", "b"}, "a\n" gives {"a", ""} and "" gives one empty section.
  explicit LineBook(std::string text) {
    std::size_t at = 0;
    while (at <= text.size()) {
      auto nl = text.find('\n', at);
      if (nl == std::string::npos) nl = text.size();
      sections_.push_back(lang::toUtf16(text.substr(at, nl - at)));
      at = nl + 1;
    }
  }
  bool isFixedLayout() const override { return false; }
  int sectionCount() const override { return static_cast<int>(sections_.size()); }
  // Wraps section i's string as the section text with an empty second member; i must lie in [0,
  // sectionCount()).
  SectionText section(int i) override { return {{sections_[static_cast<std::size_t>(i)]}, {}}; }
  // Gives every span of section i the same CFI, epubcfi(/6/(2i+2)): section 0 maps to /6/2 and
  // section 1 to /6/4, the value the search test expects for a hit on a file's second line.
  std::vector<std::optional<std::string>> cfisForSection(
      int i, const std::vector<BlockSpan>& spans) override {
    return std::vector<std::optional<std::string>>(spans.size(),
                                                   "epubcfi(/6/" + std::to_string(2 * i + 2) + ")");
  }

 private:
  std::vector<std::u16string> sections_;
};

// Each test gets fresh storage in its own temporary directory, with the library commands
// registered on the inherited registry_.
class LibraryCommandsTest : public CommandsTest {
 protected:
  LibraryCommandsTest() {
    // The factory ignores the Book and reads the file's bytes as text, one section per line.
    registerLibraryCommands(
        registry_, storage_, kv_,
        [](const Book&, const FileContent& f) -> std::unique_ptr<BookText> {
          return std::make_unique<LineBook>(std::string(f.bytes.begin(), f.bytes.end()));
        });
  }

  // Writes the record straight to the library store; a file is stored only for non-empty text, so
  // books added without text have nothing to index.
  void addBook(json book, const std::string& text = "") {
    std::string hash = book["hash"];
    storage_.library().putBook(book);
    if (!text.empty()) {
      storage_.library().putBookFile(
          hash, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    }
  }

  // Starts an index build and yields until searchStatus reports a state other than "running", then
  // returns that last status; it never returns if the build stays running.
  json buildAndWait() {
    run("library.buildSearchIndex", json::object());
    for (;;) {
      json s = run("library.searchStatus", json::object());
      if (s["indexing"]["state"] != "running") return s;
      std::this_thread::yield();
    }
  }

  // Declared before storage_ and kv_, so the directory exists when they are built from its path
  // and outlives them on destruction.
  testing::TempDir dir_;
  Storage storage_{dir_.path()};
  LocalSettings kv_{dir_.path()};
};

TEST_F(LibraryCommandsTest, ViewFiltersSortsAndGroups) {
  // Only this book carries progress (10 of 100, so percent 10) and a cover URL; its 4096-character
  // description shows the shelf leaves it out while bookDetail returns it whole.
  addBook({{"hash", "a"},
           {"title", "Alpha"},
           {"author", "Ann"},
           {"format", "EPUB"},
           {"updatedAt", 3},
           {"progress", {10, 100}},
           {"description", std::string(4096, 'd')},
           {"coverImageUrl", "https://covers.example/a.jpg"}});
  addBook({{"hash", "b"},
           {"title", "Beta"},
           {"author", "Bob"},
           {"format", "PDF"},
           {"updatedAt", 2},
           {"readingStatus", "finished"}});
  addBook({{"hash", "c"}, {"title", "Gamma"}, {"format", "EPUB"}, {"updatedAt", 1}});
  // The new collection holds only "c"; its id feeds the collection filter case below.
  auto id = createCollection(kv_, "Mine", 1, "c")[0].id;

  json all =
      run("library.view",
          {{"settings", {{"sortKey", "title"}, {"sortOrder", "asc"}, {"groupBy", "author"}}}});
  EXPECT_EQ(all["total"], 3);
  EXPECT_EQ(all["count"], 3);
  // Both EPUB books count as type "book", the PDF as "pdf".
  EXPECT_EQ(all["types"], json({"book", "pdf"}));
  ASSERT_EQ(all["continueReading"].size(), 1u);
  EXPECT_EQ(all["continueReading"][0]["percent"], 10);
  // Grouping by author gives Ann's and Bob's groups and, last, a "__none" group for "c", which has
  // no author.
  ASSERT_EQ(all["groups"].size(), 3u);
  EXPECT_EQ(all["groups"][2]["key"], "__none");
  EXPECT_EQ(all["groups"][0]["books"][0]["gradient"]["from"].get<std::string>()[0], '#');
  // The shelf gets only what it shows of each record; the book page gets all.
  EXPECT_EQ(all["continueReading"][0]["book"],
            json({{"hash", "a"},
                  {"title", "Alpha"},
                  {"author", "Ann"},
                  {"format", "EPUB"},
                  {"coverImageUrl", "https://covers.example/a.jpg"}}));
  EXPECT_EQ(all["groups"][0]["books"][0]["book"], all["continueReading"][0]["book"]);
  EXPECT_EQ(
      run("library.bookDetail", {{"hash", "a"}})["book"]["description"].get<std::string>().size(),
      4096u);

  // Each filter with the hashes it should leave, in title order; "c" is the only book neither
  // finished nor with progress, hence the only unread one, and queries are trimmed and matched
  // without regard to case.
  struct Case {
    json filter;
    std::vector<std::string> hashes;
  } cases[] = {
      {{{"status", "finished"}}, {"b"}}, {{{"status", "unread"}}, {"c"}},
      {{{"type", "pdf"}}, {"b"}},        {{{"type", "book"}}, {"a", "c"}},
      {{{"collection", id}}, {"c"}},     {{{"query", "  bob "}}, {"b"}},
      {{{"query", "alpha ann"}}, {"a"}}, {{{"query", "zzz"}}, {}},
  };
  for (const auto& c : cases) {
    json v = run("library.view", {{"filter", c.filter},
                                  {"settings", {{"sortKey", "title"}, {"sortOrder", "asc"}}}});
    std::vector<std::string> got;
    // Without groupBy every match lands in the first group.
    for (const auto& item : v["groups"][0]["books"]) got.push_back(item["book"]["hash"]);
    EXPECT_EQ(got, c.hashes) << c.filter.dump();
    EXPECT_EQ(v["count"], c.hashes.size());
  }
}

TEST_F(LibraryCommandsTest, BadInputGetsClearErrors) {
  // Ratings must be whole numbers in range: 6 and 2.5 are refused, 3 is accepted even though no
  // book "a" exists, and null clears the rating with an empty object.
  EXPECT_EQ(errorCode("library.setRating", {{"hash", "a"}, {"rating", 6}}), "invalid_argument");
  EXPECT_EQ(errorCode("library.setRating", {{"hash", "a"}, {"rating", 2.5}}), "invalid_argument");
  EXPECT_EQ(errorCode("library.setRating", {{"hash", "a"}, {"rating", 3}}), "");
  EXPECT_EQ(run("library.setRating", {{"hash", "a"}, {"rating", nullptr}}), json::object());
  // 1 << 21 is 2,097,152 characters, beyond the review limit.
  EXPECT_EQ(errorCode("library.setReview", {{"hash", "a"}, {"text", std::string(1 << 21, 'x')}}),
            "review_too_long");
  // A name of only spaces creates nothing and answers with an empty array.
  EXPECT_EQ(run("library.createCollection", {{"name", "   "}}), json::array());
  EXPECT_EQ(errorCode("library.search", {{"query", 5}}), "invalid_argument");
  // A query that cannot be parsed, such as an unbalanced quote or only punctuation, yields no
  // books rather than an error.
  EXPECT_EQ(run("library.search", {{"query", "\"unbalanced"}})["books"], json::array());
  EXPECT_EQ(run("library.search", {{"query", "?!."}})["books"], json::array());
  EXPECT_EQ(errorCode("library.bookDetail", {{"hash", "missing"}}), "not_found");
  EXPECT_EQ(errorCode("library.setReadingStatus", {{"hash", "x"}, {"status", "lost"}}),
            "invalid_argument");
}

// The page offers what this command names, so its defaults and limits must be
// the ones the resolver falls back and clamps to.
TEST_F(LibraryCommandsTest, ViewOptionsAgreeWithTheResolver) {
  const json options = run("library.viewOptions", json::object());
  // Resolving null must produce exactly the advertised defaults.
  EXPECT_EQ(options["defaults"], run("library.resolveViewSettings", {{"value", nullptr}}));
  const int max = options["columnsMax"];
  const int min = options["columnsMin"];
  // Both column bounds survive resolution unchanged, while one past either bound is clamped back
  // to it.
  for (int columns : {min, max}) {
    EXPECT_EQ(run("library.resolveViewSettings", {{"value", {{"columns", columns}}}})["columns"],
              columns);
  }
  EXPECT_EQ(run("library.resolveViewSettings", {{"value", {{"columns", max + 1}}}})["columns"],
            max);
  EXPECT_EQ(run("library.resolveViewSettings", {{"value", {{"columns", min - 1}}}})["columns"],
            min);
  // Every advertised sort key and group mode must resolve to itself, not to a fallback.
  for (const auto& key : options["sortKeys"]) {
    EXPECT_EQ(run("library.resolveViewSettings", {{"value", {{"sortKey", key}}}})["sortKey"], key);
  }
  for (const auto& mode : options["groupModes"]) {
    EXPECT_EQ(run("library.resolveViewSettings", {{"value", {{"groupBy", mode}}}})["groupBy"],
              mode);
  }
  // Pins the counts at 9 sort keys and 6 group modes, so a key added or dropped on either side
  // shows up here.
  EXPECT_EQ(options["sortKeys"].size(), 9u);
  EXPECT_EQ(options["groupModes"].size(), 6u);
}

TEST_F(LibraryCommandsTest, ReadingStatusSetsFinishedDateOnce) {
  addBook({{"hash", "a"}, {"title", "A"}, {"updatedAt", 1}});
  // The first switch to finished reports completed and stamps finishedAt.
  json first = run("library.setReadingStatus", {{"hash", "a"}, {"status", "finished"}});
  EXPECT_TRUE(first["completed"]);
  auto finishedAt = first["book"]["finishedAt"];
  ASSERT_TRUE(finishedAt.is_number());
  // Going back to reading and then finishing again keeps the first finishedAt.
  run("library.setReadingStatus", {{"hash", "a"}, {"status", "reading"}});
  json again = run("library.setReadingStatus", {{"hash", "a"}, {"status", "finished"}});
  EXPECT_EQ(again["book"]["finishedAt"], finishedAt);
  EXPECT_EQ(run("library.bookDetail", {{"hash", "a"}})["status"], "finished");
}

TEST_F(LibraryCommandsTest, SearchFindsPhrasesAndOpensAtTheHit) {
  // Moby's second line (section 1) holds "white whale" once; the later "Whale white, whale" does
  // not form the phrase, and Other has both words but apart.
  addBook({{"hash", "moby"}, {"title", "Moby"}, {"format", "TXT"}, {"updatedAt", 2}},
          "Call me Ishmael.\nThe white whale rose. Whale white, whale.");
  addBook({{"hash", "other"}, {"title", "Other"}, {"format", "TXT"}, {"updatedAt", 1}},
          "A whale of a tale, white as snow.");
  // Both books have files, so both are indexed and none is missing.
  json status = buildAndWait();
  EXPECT_EQ(status["indexing"]["state"], "done");
  EXPECT_EQ(status["indexed"], 2);
  EXPECT_EQ(status["missing"], 0);

  json found = run("library.search", {{"query", "\"white whale\""}});
  ASSERT_EQ(found["books"].size(), 1u);
  const json& book = found["books"][0];
  EXPECT_EQ(book["title"], "Moby");
  EXPECT_EQ(book["hitCount"], 1);
  // Section 1 maps to epubcfi(/6/4) through LineBook::cfisForSection.
  EXPECT_EQ(book["hits"][0]["cfi"], "epubcfi(/6/4)");
  EXPECT_EQ(book["hits"][0]["excerpt"]["match"], "white whale");

  // scope restricts the search to the listed book hashes.
  EXPECT_EQ(run("library.search", {{"query", "whale"}, {"scope", {"other"}}})["books"].size(), 1u);

  // Without excerpts in the answer, they come by key afterwards.
  json bare = run("library.search", {{"query", "whale"}, {"scope", {"moby"}}, {"excerpts", 0}});
  // With excerpts set to 0 the hit carries a key but no excerpt.
  const json& hit = bare["books"][0]["hits"][0];
  EXPECT_FALSE(hit.contains("excerpt"));
  // Keys that match no hit, such as "moby:9:9:9", are left out, so the answer holds one entry
  // keyed by the real hit.
  json late =
      run("library.searchExcerpts", {{"query", "whale"}, {"keys", {hit["key"], "moby:9:9:9"}}});
  ASSERT_EQ(late.size(), 1u);
  EXPECT_EQ(late[hit["key"].get<std::string>()]["match"], "whale");
  // Without keys the command refuses the request.
  EXPECT_EQ(errorCode("library.searchExcerpts", {{"query", "whale"}}), "invalid_argument");

  // After clearing, search finds nothing and both books count as missing from the index.
  run("library.clearSearchIndex", json::object());
  EXPECT_EQ(run("library.search", {{"query", "whale"}})["books"], json::array());
  EXPECT_EQ(run("library.searchStatus", json::object())["missing"], 2);
}

TEST_F(LibraryCommandsTest, RemovalLeavesNoTrace) {
  addBook({{"hash", "gone"}, {"title", "Gone"}, {"format", "TXT"}, {"updatedAt", 2}},
          "Some text to index.");
  addBook({{"hash", "kept"}, {"title", "Kept"}, {"format", "TXT"}, {"updatedAt", 1}},
          "Other text to index.");
  buildAndWait();
  auto id = createCollection(kv_, "Both", 1, "gone")[0].id;
  toggleInCollection(kv_, id, "kept");
  setRating(kv_, "gone", 5);
  setReview(kv_, "gone", "Great");
  // Summaries are written directly into the summaries store, one per book, each tagged with its
  // bookHash.
  storage_.database("mirel-summaries").write([](Transaction& txn) {
    txn.store("summaries").put(json{{"key", "gone:recap"}, {"bookHash", "gone"}});
    txn.store("summaries").put(json{{"key", "kept:recap"}, {"bookHash", "kept"}});
  });
  ASSERT_EQ(run("library.search", {{"query", "text"}})["books"].size(), 2u);

  // 7 is not a hash and is the one failure; "never-there" still counts as removed.
  json result = run("library.removeBooks", {{"hashes", {"gone", "never-there", 7}}});
  EXPECT_EQ(result["removed"], 2);  // deleting an unknown book is not a failure
  EXPECT_EQ(result["failed"], 1);

  EXPECT_FALSE(storage_.library().getBook("gone"));
  EXPECT_FALSE(storage_.library().getBookFile("gone"));
  LibrarySearchStore search(storage_);
  // The index meta and every chunk of the removed book are gone, while the other book's remain.
  EXPECT_FALSE(search.getMeta("gone"));
  EXPECT_TRUE(search.getMeta("kept"));
  for (const auto& c : search.allChunks()) EXPECT_NE(c.bookHash, "gone");
  // The collection held both books and now holds only "kept".
  EXPECT_EQ(loadCollections(kv_)[0].bookHashes, (std::vector<std::string>{"kept"}));
  EXPECT_FALSE(loadRatings(kv_).count("gone"));
  EXPECT_FALSE(loadReviews(kv_).count("gone"));
  auto summaries = storage_.database("mirel-summaries").read([](Transaction& txn) {
    return txn.store("summaries").getAllKeys();
  });
  EXPECT_EQ(summaries, (std::vector<std::string>{"kept:recap"}));
  json hits = run("library.search", {{"query", "text"}});
  ASSERT_EQ(hits["books"].size(), 1u);
  EXPECT_EQ(hits["books"][0]["bookHash"], "kept");
}

// Registered without a reader factory, building the index raises not_available; reaching FAIL
// would mean no error was raised.
TEST(LibraryCommandsWithoutReader, BuildingTheIndexIsNotAvailable) {
  testing::TempDir dir;
  Storage storage(dir.path());
  LocalSettings kv(dir.path());
  CommandRegistry registry;
  registerLibraryCommands(registry, storage, kv);
  try {
    registry.run("library.buildSearchIndex", {});
    FAIL() << "indexing ran without a reader";
  } catch (const Error& e) {
    EXPECT_EQ(e.code(), "not_available");
  }
}

}  // namespace
}  // namespace mirel::library
