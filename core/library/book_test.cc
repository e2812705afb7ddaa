/*
 * Tests for the book record helpers and for resolveLibraryViewSettings. Most cases are tables of
 * input and expected output, run in a loop that prints the failing input. Sorting and grouping
 * results go through `titles` so that whole orderings can be compared as lists of strings. The
 * cases pin down the edge rules: missing or ill-typed fields, tie-breaking, case folding, the
 * "__none" group, limits and value clamping.
 */
#include "core/library/book.h"

#include <gtest/gtest.h>

#include "core/library/view_settings.h"

namespace mirel::library {
namespace {

using nlohmann::json;

// Projects books to their "title" in the same order, with "" when a book has none, so an assertion
// can compare a whole ordering at once.
std::vector<std::string> titles(const std::vector<Book>& books) {
  std::vector<std::string> out;
  for (const auto& b : books) out.push_back(b.value("title", ""));
  return out;
}

// Worked values: 1/3 is 33.3 and rounds to 33; 1/200 is 0.5 and rounds up to 1; 400/250 is 160 and
// is clamped to 100; -10/250 is -4 and is clamped to 0. A one-element array, a total of 0 or less,
// or a text "5" gives nothing.
TEST(ProgressPercent, Cases) {
  struct Case {
    json progress;
    std::optional<int> want;
  } cases[] = {
      {nullptr, std::nullopt},
      {json::array({1}), std::nullopt},
      {json::array({5, 0}), std::nullopt},
      {json::array({5, -3}), std::nullopt},
      {json::array({"5", 10}), std::nullopt},
      {json::array({0, 250}), 0},
      {json::array({250, 250}), 100},
      {json::array({1, 3}), 33},
      {json::array({1, 200}), 1},  // 0.5 rounds up
      {json::array({400, 250}), 100},
      {json::array({-10, 250}), 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(progressPercent(c.progress), c.want) << c.progress.dump();
  }
}

// A stored status wins even when the progress says otherwise (250/250 stored as "unread"). An
// unknown stored value ("bogus") falls back to the progress: 10/250 is 4%, so "reading". With no
// progress at all the status is "unread".
TEST(EffectiveStatus, StoredStatusWinsElseProgressDecides) {
  struct Case {
    json book;
    std::string want;
  } cases[] = {
      {{{"progress", {0, 250}}}, "unread"},
      {{{"progress", {250, 250}}}, "finished"},
      {{{"progress", {100, 250}}}, "reading"},
      {json::object(), "unread"},
      {{{"progress", {250, 250}}, {"readingStatus", "unread"}}, "unread"},
      {{{"progress", {0, 250}}, {"readingStatus", "finished"}}, "finished"},
      {{{"progress", {10, 250}}, {"readingStatus", "bogus"}}, "reading"},
  };
  for (const auto& c : cases) EXPECT_EQ(effectiveStatus(c.book), c.want) << c.book.dump();
}

// A `deletedAt` of null counts as absent, so "c" is kept; only "b", with a value, is dropped.
TEST(ActiveBooks, DropsDeleted) {
  std::vector<Book> books = {{{"title", "a"}},
                             {{"title", "b"}, {"deletedAt", 5}},
                             {{"title", "c"}, {"deletedAt", nullptr}}};
  EXPECT_EQ(titles(activeBooks(books)), (std::vector<std::string>{"a", "c"}));
}

// With "desc", Mid (90%) comes first. Alpha and Zeta tie at 40% and come in ascending title order
// although the order is descending. The book without progress comes last.
TEST(SortBooks, ProgressTiesAreOrderedByTitleAscendingEvenWhenDescending) {
  std::vector<Book> books = {{{"title", "Zeta"}, {"progress", {40, 100}}},
                             {{"title", "Alpha"}, {"progress", {40, 100}}},
                             {{"title", "Mid"}, {"progress", {90, 100}}},
                             {{"title", "None"}}};
  EXPECT_EQ(titles(sortBooks(books, "progress", "desc")),
            (std::vector<std::string>{"Mid", "Alpha", "Zeta", "None"}));
}

// Expected orders, traced: "b" sorts by its titleSort "Beta"; "apple" sorts by authorSort "Adams",
// and "Émile" collates before "zed". For published, the missing dates count as 0, so apple and b
// tie and are ordered by title ahead of éclair (10). For finished desc, éclair (4) comes first,
// then the two zeros by title. For series, "S" and "s" compare equal, so seriesIndex 1 puts éclair
// before b. An unknown key sorts by updated ascending: 1, 2, 3.
TEST(SortBooks, Keys) {
  std::vector<Book> books = {
      {{"title", "b"},
       {"titleSort", "Beta"},
       {"author", "zed"},
       {"updatedAt", 3},
       {"createdAt", 1},
       {"format", "PDF"},
       {"groupName", "S"},
       {"seriesIndex", 2}},
      {{"title", "éclair"},
       {"author", "Émile"},
       {"updatedAt", 1},
       {"createdAt", 3},
       {"format", "EPUB"},
       {"groupName", "s"},
       {"seriesIndex", 1},
       {"publishedAt", 10},
       {"finishedAt", 4}},
      {{"title", "apple"},
       {"authorSort", "Adams"},
       {"updatedAt", 2},
       {"createdAt", 2},
       {"format", "epub"}},
  };
  struct Case {
    std::string key, order;
    std::vector<std::string> want;
  } cases[] = {
      {"title", "asc", {"apple", "b", "éclair"}},  // "Beta" sorts b; é collates with e
      {"title", "desc", {"éclair", "b", "apple"}},
      {"author", "asc", {"apple", "éclair", "b"}},
      {"updated", "desc", {"b", "apple", "éclair"}},
      {"created", "asc", {"b", "apple", "éclair"}},
      {"published", "asc", {"apple", "b", "éclair"}},  // missing = 0, ties by title
      {"finished", "desc", {"éclair", "apple", "b"}},
      {"series", "asc", {"apple", "éclair", "b"}},  // "" < "s"; then index 1 < 2
      {"format", "asc", {"apple", "éclair", "b"}},  // epub < EPUB < PDF
      {"nonsense", "asc", {"éclair", "apple", "b"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(titles(sortBooks(books, c.key, c.order)), c.want) << c.key << " " << c.order;
  }
}

// The title key has no further tie-break, so equal titles keep their input order even under
// "desc": the sort is stable and does not reverse.
TEST(SortBooks, IsStableForEqualTitles) {
  std::vector<Book> books = {{{"title", "x"}, {"hash", "1"}}, {{"title", "x"}, {"hash", "2"}}};
  auto sorted = sortBooks(books, "title", "desc");
  EXPECT_EQ(sorted[0]["hash"], "1");
  EXPECT_EQ(sorted[1]["hash"], "2");
}

// The group key is the lower-cased author, so "Bo" and "bo" share the group "bo", whose label is
// spelled as in the first book. An all-blank author counts as missing. The "__none" group comes
// last even though book 2 appears before "Al".
TEST(GroupBooks, AuthorGroupsKeepFirstAppearanceAndMissingComesLast) {
  std::vector<Book> books = {{{"title", "1"}, {"author", "Bo"}},
                             {{"title", "2"}},
                             {{"title", "3"}, {"author", "Al"}},
                             {{"title", "4"}, {"author", "bo"}},
                             {{"title", "5"}, {"author", "  "}}};
  auto groups = groupBooks(books, "author");
  ASSERT_EQ(groups.size(), 3u);
  EXPECT_EQ(groups[0].key, "bo");
  EXPECT_EQ(groups[0].label, "Bo");
  EXPECT_EQ(titles(groups[0].books), (std::vector<std::string>{"1", "4"}));
  EXPECT_EQ(groups[1].key, "al");
  EXPECT_EQ(groups[2].key, "__none");
  EXPECT_EQ(groups[2].label, "");
  EXPECT_EQ(titles(groups[2].books), (std::vector<std::string>{"2", "5"}));
}

// Series grouping uses `groupId` when it is present ("dune"). Otherwise it uses the lower-cased
// name with its trailing space kept, so the two books form separate groups. Language groups by the
// lower-cased code, keeps the original spelling as the label, and sends a book without
// `primaryLanguage` to "__none". Status groups by effectiveStatus: 1/2 gives "reading", and the
// stored "finished" wins.
TEST(GroupBooks, Modes) {
  std::vector<Book> books = {
      {{"title", "1"},
       {"groupName", "Dune"},
       {"groupId", "dune"},
       {"format", "EPUB"},
       {"primaryLanguage", "EN"},
       {"progress", {1, 2}}},
      {{"title", "2"}, {"groupName", "Dune "}, {"format", "PDF"}, {"readingStatus", "finished"}},
  };
  auto none = groupBooks(books, "none");
  ASSERT_EQ(none.size(), 1u);
  EXPECT_EQ(none[0].key, "all");
  EXPECT_EQ(none[0].books.size(), 2u);
  auto series = groupBooks(books, "series");
  ASSERT_EQ(series.size(), 2u);
  EXPECT_EQ(series[0].key, "dune");
  EXPECT_EQ(series[1].key, "dune ");  // no groupId: the lower-cased name
  auto lang = groupBooks(books, "language");
  ASSERT_EQ(lang.size(), 2u);
  EXPECT_EQ(lang[0].key, "en");
  EXPECT_EQ(lang[0].label, "EN");
  EXPECT_EQ(lang[1].key, "__none");
  auto status = groupBooks(books, "status");
  ASSERT_EQ(status.size(), 2u);
  EXPECT_EQ(status[0].key, "reading");
  EXPECT_EQ(status[1].key, "finished");
  EXPECT_EQ(groupBooks(books, "format")[1].label, "PDF");
}

// Traced: with "a" open and a limit of 1, b (PDF) and c (AUDIO) are skipped, so d comes first.
// With nothing open and the default limit, the result is a, d and f; e is deleted.
TEST(ParallelReadCandidates, SkipsOpenPdfAudioDeletedAndLimits) {
  std::vector<Book> books = {{{"hash", "a"}, {"format", "EPUB"}},
                             {{"hash", "b"}, {"format", "PDF"}},
                             {{"hash", "c"}, {"format", "AUDIO"}},
                             {{"hash", "d"}, {"format", "TXT"}},
                             {{"hash", "e"}, {"format", "EPUB"}, {"deletedAt", 1}},
                             {{"hash", "f"}, {"format", "FB2"}}};
  auto out = parallelReadCandidates(books, {"a"}, 1);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0]["hash"], "d");
  EXPECT_EQ(parallelReadCandidates(books, {}).size(), 3u);
}

// The empty input leaves the hash at its starting value. The emoji is hashed as two UTF-16 units,
// so the hash runs over code units, not code points.
TEST(CoverGradient, FnvOfUtf16UnitsModuloSix) {
  EXPECT_EQ(fnv1a16(u""), 0x811C9DC5u);
  EXPECT_EQ(fnv1a16(u"a"), 0xE40C292Cu);
  EXPECT_EQ(fnv1a16(u"\U0001F600x"), 0x9F58BA40u);                // both surrogates count
  EXPECT_EQ(coverGradient("a").from, "#2b4c7e");                  // 4
  EXPECT_EQ(coverGradient("Moby Dick").to, "#291800");            // 5
  EXPECT_EQ(coverGradient("\xF0\x9F\x98\x80x").from, "#3f5f92");  // 2
  EXPECT_EQ(coverGradient("").from, "#6b4f1d");                   // 1
}

// A null or a text value gives the defaults. An unknown sortOrder or coverFit falls back, here to
// "desc" and "crop".
TEST(ResolveLibraryViewSettings, UnknownValuesFallBackAndColumnsClamp) {
  EXPECT_EQ(resolveLibraryViewSettings(nullptr), LibraryViewSettings{});
  EXPECT_EQ(resolveLibraryViewSettings("grid"), LibraryViewSettings{});
  auto s = resolveLibraryViewSettings({{"sortKey", "title"},
                                       {"sortOrder", "up"},
                                       {"groupBy", "series"},
                                       {"viewMode", "list"},
                                       {"coverFit", "stretch"},
                                       {"columns", 5}});
  EXPECT_EQ(s.sortKey, "title");
  EXPECT_EQ(s.sortOrder, "desc");
  EXPECT_EQ(s.groupBy, "series");
  EXPECT_EQ(s.viewMode, "list");
  EXPECT_EQ(s.coverFit, "crop");
  EXPECT_EQ(s.columns, 5);
  // Columns are rounded and then clamped to 3..8: 2.6 becomes 3, 7.5 becomes 8, 12 becomes 8, and
  // -4 becomes 3. A value that is 0 after rounding (0 or 0.4) stays 0, as do a text "6" and null.
  struct Case {
    json columns;
    int want;
  } cases[] = {{0, 0},   {1, 3},  {2.6, 3}, {7.5, 8},    {12, 8},
               {0.4, 0}, {-4, 3}, {"6", 0}, {nullptr, 0}};
  for (const auto& c : cases) {
    EXPECT_EQ(resolveLibraryViewSettings({{"columns", c.columns}}).columns, c.want)
        << c.columns.dump();
  }
}

}  // namespace
}  // namespace mirel::library
