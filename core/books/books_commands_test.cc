/*
 * Runs the "books.*" commands through the registry against a library in a temporary directory.
 * Before each test, the fixture stores the EPUB 3 story fixture under its content hash. The tests
 * then check the book object, the metadata, the section blocks, the span CFIs and the error codes
 * for bad arguments.
 */
#include "core/books/books_commands.h"

#include "core/books/test_support.h"
#include "core/command_test_support.h"
#include "core/storage/hash.h"
#include "core/storage/test_util.h"

namespace mirel::books {
namespace {

class BooksCommandsTest : public CommandsTest {
 protected:
  void SetUp() override {
    registerBooksCommands(registry_, library_);
    Bytes bytes = testing::readFile(testing::testdata("books/story-epub3.epub"));
    hash_ = hashBlob(bytes);
    library_.putBookFile(hash_, bytes, "application/epub+zip");
  }
  // Declared before `library_`, and members are built in declaration order, so the directory
  // exists before the store uses its path.
  mirel::testing::TempDir dir_;
  LibraryStore library_{dir_.path()};
  std::string hash_;
};

TEST_F(BooksCommandsTest, OpenGivesTheBookObject) {
  nlohmann::json book = run("books.open", {{"hash", hash_}});
  EXPECT_EQ(book["format"], "EPUB");
  EXPECT_EQ(book["hash"], hash_);
  EXPECT_EQ(book["baseUrl"], "/__mirel/book/" + hash_ + "/");
  EXPECT_EQ(book["metadata"]["title"], "The Lighthouse Keeper");
  EXPECT_EQ(book["sections"].size(), 4u);
  EXPECT_EQ(run("books.metadata", {{"hash", hash_}})["seriesName"], "Coastal Tales");
}

TEST_F(BooksCommandsTest, BlocksAndCfis) {
  nlohmann::json blocks = run("books.sectionBlocks", {{"hash", hash_}, {"index", 2}});
  ASSERT_GE(blocks.size(), 2u);
  EXPECT_EQ(blocks[0], "Chapter One");
  // Section 2 is the first chapter. The span covering units 0 to 7 of block 0 gets a CFI, while
  // the empty span from 5 to 5 is expected to give null.
  nlohmann::json cfis =
      run("books.sectionCfis",
          {{"hash", hash_},
           {"index", 2},
           {"spans",
            {{{"block", 0}, {"start", 0}, {"end", 7}}, {{"block", 0}, {"start", 5}, {"end", 5}}}}});
  ASSERT_EQ(cfis.size(), 2u);
  EXPECT_TRUE(cfis[0].is_string());
  EXPECT_TRUE(cfis[1].is_null());
}

TEST_F(BooksCommandsTest, Errors) {
  // A well-formed but unstored hash gives "not_found"; the following lines cover a missing hash, a
  // negative index and a "spans" that is not a list.
  EXPECT_EQ(errorCode("books.open", {{"hash", std::string(64, 'b')}}), "not_found");
  EXPECT_EQ(errorCode("books.open", nlohmann::json::object()), "invalid_argument");
  EXPECT_EQ(errorCode("books.sectionBlocks", {{"hash", hash_}, {"index", -1}}), "invalid_argument");
  EXPECT_EQ(errorCode("books.sectionCfis", {{"hash", hash_}, {"index", 0}, {"spans", 3}}),
            "invalid_argument");
}

}  // namespace
}  // namespace mirel::books
