/*
 * Checks each step of online enrichment on its own: query building, response parsing, title
 * normalization and scoring, and field mapping. It then runs enrichBookOnline and
 * BackgroundEnricher end to end against a store in a temporary directory. The fixture's fake fetch
 * records every requested path and answers by path prefix. Tests reassign matchAnswer or
 * imageAnswer to steer the outcome and read asked to see which requests were made.
 */
#include "core/import/enrich.h"

#include <gtest/gtest.h>

#include "core/import/date_parse.h"
#include "core/storage/test_util.h"

namespace mirel::importer {
namespace {

using nlohmann::json;

TEST(BuildGoogleBooksQuery, IsbnFirstThenTitleAndAuthor) {
  struct Case {
    const char* identifier;
    const char* title;
    const char* author;
    std::optional<std::string> query;
  };
  // The "x" titles show that an ISBN-like identifier wins even when a title exists. The last
  // case's title is only an extension, so nothing is left to search by.
  const Case cases[] = {
      {"urn:isbn:978-1-4028-9462-6", "x", "", "isbn:9781402894626"},
      {"0-306-40615-x", "x", "", "isbn:030640615X"},
      {"urn:uuid:1234", "My_Great__Book.epub", " Ann Lee ",
       "intitle:\"My Great Book\" inauthor:\"Ann Lee\""},
      {"", "Say \"hi\"", "", "intitle:\"Say \\\"hi\\\"\""},
      {"", " .epub", "Someone", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(buildGoogleBooksQuery(c.identifier, c.title, c.author), c.query) << c.title;
  }
}

// Each filter is exercised here: the first volume has no title and "junk" isn't an object, so two
// matches remain. ISBN_10 is listed before ISBN_13 to show that the 13-digit one still wins. Both
// thumbnails are http, which shows the https rewrite and the preference for thumbnail over
// smallThumbnail.
const json kVolumes = json::parse(R"({
  "items": [
    {"volumeInfo": {"subtitle": "no title"}},
    {"volumeInfo": {"title": "The Sea Road", "authors": ["Ann Lee", 7, "Bo Chen"],
      "publisher": "Gull", "publishedDate": "2004-05", "description": "Waves.",
      "language": "en", "categories": ["Travel"],
      "industryIdentifiers": [{"type": "ISBN_10", "identifier": "0306406152"},
                              {"type": "ISBN_13", "identifier": "9780306406157"}],
      "imageLinks": {"smallThumbnail": "http://img.example/s", "thumbnail": "http://img.example/t"}}},
    {"volumeInfo": {"title": "Roads of the Sea and Sky"}},
    "junk"
  ]})");

TEST(ParseGoogleBooksResponse, KeepsTitledVolumes) {
  const auto matches = parseGoogleBooksResponse(kVolumes);
  ASSERT_EQ(matches.size(), 2u);
  EXPECT_EQ(matches[0].authors, (std::vector<std::string>{"Ann Lee", "Bo Chen"}));
  EXPECT_EQ(matches[0].isbn, "9780306406157");
  EXPECT_EQ(matches[0].thumbnailUrl, "https://img.example/t");
  EXPECT_EQ(matches[0].subjects, (std::vector<std::string>{"Travel"}));
  EXPECT_TRUE(parseGoogleBooksResponse(json::array()).empty());
  EXPECT_TRUE(parseGoogleBooksResponse({{"items", "nope"}}).empty());
}

TEST(TitleSimilarity, WordsAfterNormalising) {
  // The accent that NFKD splits from É isn't a letter, so it separates "l" from "e tranger". The
  // ligature and the Roman numeral twelve decompose to "fi" and "xii".
  EXPECT_EQ(normalizeTitleForMatch("  L’Étranger:  Roman! "), "l e tranger roman");
  EXPECT_EQ(normalizeTitleForMatch("ﬁsh Ⅻ"), "fish xii");
  EXPECT_DOUBLE_EQ(titleSimilarity("The Sea-Road", "the sea road"), 1.0);
  EXPECT_DOUBLE_EQ(titleSimilarity("sea road", "the sea road"), 2.0 / 3);
  EXPECT_DOUBLE_EQ(titleSimilarity("", "x"), 0.0);
}

TEST(PickBestBookMatch, NeedsHalfTheWords) {
  const auto matches = parseGoogleBooksResponse(kVolumes);
  // The file name cleans to "The Sea Road", which equals the first volume's title after
  // normalization.
  EXPECT_EQ(pickBestBookMatch("The_Sea_Road.epub", matches)->title, "The Sea Road");
  EXPECT_EQ(pickBestBookMatch("Sea", matches), std::nullopt);  // 1 of 3 words at best
  EXPECT_EQ(pickBestBookMatch("anything", {}), std::nullopt);
}

TEST(MatchedBookFields, FromAMatch) {
  const auto m = parseGoogleBooksResponse(kVolumes)[0];
  EXPECT_EQ(matchedBookFields(m), (json{{"author", "Ann Lee, Bo Chen"},
                                        {"publisher", "Gull"},
                                        {"description", "Waves."},
                                        {"tags", {"Travel"}},
                                        {"primaryLanguage", "en"},
                                        {"identifier", "urn:isbn:9780306406157"},
                                        {"publishedAt", utcMs(2004, 5, 1)}}));
}

class EnrichTest : public ::testing::Test {
 protected:
  ServiceFetch fake() {
    return [this](const std::string& path) -> std::optional<ServiceAnswer> {
      asked.push_back(path);
      if (path.rfind("/api/metadata/match?q=", 0) == 0) return matchAnswer;
      if (path.rfind("/api/opds/proxy?url=", 0) == 0) return imageAnswer;
      return std::nullopt;
    };
  }

  mirel::testing::TempDir dir;
  // Each test gets a fresh store in its own temporary directory, so books and covers don't carry
  // over between tests.
  std::unique_ptr<LibraryStore> store = createWebLibraryStore(dir.path());
  std::optional<ServiceAnswer> matchAnswer =
      ServiceAnswer{200, "application/json", kVolumes.dump()};
  std::optional<ServiceAnswer> imageAnswer = ServiceAnswer{200, "image/jpeg", "JPEGDATA"};
  std::vector<std::string> asked;
  const std::string hash = std::string(64, 'b');
};

// Tags stored as [] and a null publisher count as empty and get filled. The existing author "A.
// Lee" is kept even though the match lists other authors.
TEST_F(EnrichTest, FillsOnlyEmptyFieldsAndTheMissingCover) {
  store->putBook({{"hash", hash},
                  {"title", "The Sea Road"},
                  {"author", "A. Lee"},
                  {"tags", json::array()},
                  {"publisher", nullptr},
                  {"updatedAt", 1}});
  EXPECT_TRUE(enrichBookOnline(*store, hash, fake()));
  const json book = *store->getBook(hash);
  EXPECT_EQ(book["author"], "A. Lee");
  EXPECT_EQ(book["publisher"], "Gull");
  EXPECT_EQ(book["tags"], json({"Travel"}));
  EXPECT_GT(book["updatedAt"].get<std::int64_t>(), 1);
  // The query is percent-encoded as one component: ':' becomes %3A, '"' becomes %22 and a space
  // becomes %20, while '.' stays as it is.
  EXPECT_EQ(asked[0],
            "/api/metadata/match?q=intitle%3A%22The%20Sea%20Road%22%20inauthor%3A%22A.%20Lee%22");
  // The second request carries the thumbnail URL, already rewritten to https, with its slashes
  // encoded as %2F.
  EXPECT_EQ(asked[1], "/api/opds/proxy?url=https%3A%2F%2Fimg.example%2Ft");
  const auto cover = store->getBookCover(hash);
  ASSERT_TRUE(cover);
  EXPECT_EQ(std::string(cover->bytes.begin(), cover->bytes.end()), "JPEGDATA");
  EXPECT_EQ(cover->info.type, "image/jpeg");

  // Everything is filled now: a second run changes nothing.
  EXPECT_FALSE(enrichBookOnline(*store, hash, fake()));
}

// Each case fails at a different step: no answer, a non-2xx status, a body that isn't JSON, and
// JSON without items. The stored book must still equal its earlier state, and the final check asks
// for a hash with no stored book.
TEST_F(EnrichTest, FailuresMeanNoChange) {
  store->putBook({{"hash", hash}, {"title", "The Sea Road"}, {"updatedAt", 1}});
  const json before = *store->getBook(hash);
  struct Case {
    const char* label;
    std::optional<ServiceAnswer> answer;
  };
  const Case cases[] = {{"no answer", std::nullopt},
                        {"501", ServiceAnswer{501, "application/json", "{}"}},
                        {"not json", ServiceAnswer{200, "text/html", "<html>"}},
                        {"no items", ServiceAnswer{200, "application/json", "{}"}}};
  for (const auto& c : cases) {
    matchAnswer = c.answer;
    EXPECT_FALSE(enrichBookOnline(*store, hash, fake())) << c.label;
  }
  EXPECT_EQ(*store->getBook(hash), before);
  EXPECT_FALSE(enrichBookOnline(*store, std::string(64, 'c'), fake()));
}

// Every field the match could fill is already set, so only a cover could make the call return
// true. A text/html answer is refused, so nothing is written.
TEST_F(EnrichTest, ACoverMustBeAnImage) {
  store->putBook({{"hash", hash},
                  {"title", "The Sea Road"},
                  {"author", "x"},
                  {"publisher", "x"},
                  {"description", "x"},
                  {"tags", {"x"}},
                  {"primaryLanguage", "x"},
                  {"identifier", "x"},
                  {"publishedAt", 1}});
  imageAnswer = ServiceAnswer{200, "text/html", "<html>"};
  EXPECT_FALSE(enrichBookOnline(*store, hash, fake()));
  EXPECT_FALSE(store->getBookCover(hash));
}

TEST_F(EnrichTest, DeletedBooksAreLeftAlone) {
  store->putBook({{"hash", hash}, {"title", "The Sea Road"}, {"deletedAt", 4}});
  EXPECT_FALSE(enrichBookOnline(*store, hash, fake()));
  // An empty asked list shows that the deletion check happens before any request.
  EXPECT_TRUE(asked.empty());
}

TEST_F(EnrichTest, BackgroundEnricherRunsQueuedBooks) {
  store->putBook({{"hash", hash}, {"title", "The Sea Road"}});
  BackgroundEnricher enricher(*store, fake());
  enricher.start(hash);
  // drain returns only once the queued book is fully processed, so the store read after it sees
  // the written publisher.
  enricher.drain();
  EXPECT_EQ(store->getBook(hash)->at("publisher"), "Gull");
}

}  // namespace
}  // namespace mirel::importer
