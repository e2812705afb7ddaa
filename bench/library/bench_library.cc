// Library full-text search against SQLite FTS5 over the same chunks.
//
// Generates BOOKS books of English-like text (a Zipf-distributed vocabulary
// in sentences), cuts them with chunkSection, then:
//   build  - our in-memory BM25 index vs. inserting the chunks into an FTS5
//            table (one transaction, in memory)
//   query  - 200 mixed queries (150 of one to three terms, 50 two-word
//            phrases) through searchLibrary (ranking, phrase filter, grouping,
//            the excerpts of each book's first four hits, as the search screen
//            asks) and through bm25Search alone, vs. FTS5 MATCH ordered by
//            bm25() reading every row
// Prints times, p50/p99 and the ratios ours / FTS5. Targets: query p50 <= 1x,
// build <= 2x.
//
//   bench_library [megabytes = 30] [books = 500]
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "core/lang/text.h"
#include "core/library/chunk.h"
#include "core/library/fts.h"

namespace {

using Clock = std::chrono::steady_clock;
using mirel::library::SearchableChunk;

double msSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// pick draws an index into words. Different indices can hold the same string, since words are
// random syllable strings.
struct Corpus {
  std::vector<std::string> words;
  std::discrete_distribution<int> pick;
};

// Builds 20000 words of one to three syllables. The weight 1/(i+1) makes word 0 twice as likely as
// word 1 and ten times as likely as word 9.
Corpus makeVocabulary(std::mt19937& rng) {
  Corpus c;
  const char* syllables[] = {"ka", "lo",  "mi",  "ren", "sta", "vo",  "qui", "dre", "an", "el",
                             "or", "tho", "ber", "wy",  "gal", "fen", "ish", "mor", "tu", "sel"};
  std::vector<double> weights;
  for (int i = 0; i < 20000; ++i) {
    std::string w;
    int n = 1 + static_cast<int>(rng() % 3);
    for (int s = 0; s < n; ++s) w += syllables[rng() % 20];
    c.words.push_back(w);
    weights.push_back(1.0 / (i + 1));  // Zipf
  }
  // discrete_distribution normalises the weights; their sum is about ln 20000 + 0.577, roughly
  // 10.48, so word 0 gets about 9.5% of all picks.
  c.pick = std::discrete_distribution<int>(weights.begin(), weights.end());
  return c;
}

// One paragraph of 3 to 8 sentences of 8 to 20 words.
std::string paragraph(Corpus& c, std::mt19937& rng) {
  std::string out;
  int sentences = 3 + static_cast<int>(rng() % 6);
  for (int s = 0; s < sentences; ++s) {
    int words = 8 + static_cast<int>(rng() % 13);
    for (int w = 0; w < words; ++w) {
      std::string word = c.words[static_cast<std::size_t>(c.pick(rng))];
      // Capitalises the first word of each sentence by ASCII shifting; every syllable starts with
      // a lower-case ASCII letter, so the result stays within A to Z.
      if (w == 0) word[0] = static_cast<char>(word[0] - 'a' + 'A');
      out += word;
      out += w + 1 < words ? " " : ". ";
    }
  }
  // Drops the space after the last sentence's full stop.
  out.pop_back();
  return out;
}

// Sorts a copy and takes index floor(p*n), clamped to n-1: with the 200 queries, p50 is element
// 100 and p99 is element 198.
double percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  return v[static_cast<std::size_t>(std::min<double>(v.size() - 1, std::floor(p * v.size())))];
}

// Only OK, DONE and ROW count as success; any other code prints SQLite's message and ends the
// process with status 1.
void check(int rc, sqlite3* db) {
  if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
    std::fprintf(stderr, "sqlite: %s\n", sqlite3_errmsg(db));
    std::exit(1);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const double megabytes = argc > 1 ? std::atof(argv[1]) : 30;
  const int books = argc > 2 ? std::atoi(argv[2]) : 500;
  // Characters per book, in UTF-16 units; the text is ASCII, so this equals bytes. 30 and 500 give
  // 60000.
  const std::size_t perBook = static_cast<std::size_t>(megabytes * 1e6 / books);
  std::mt19937 rng(42);
  Corpus corpus = makeVocabulary(rng);

  // Chunking (ours only: FTS5 gets the same chunks).
  auto t0 = Clock::now();
  std::vector<SearchableChunk> chunks;
  std::size_t chars = 0;
  for (int b = 0; b < books; ++b) {
    std::string hash = "book" + std::to_string(b);
    // Running position of each section's blocks within the book, passed to chunkSection and
    // advanced only after it; it restarts at 0 for each book.
    std::int64_t offset = 0;
    // The limit is cumulative over all books, so one book's overshoot shortens the next, and a
    // book whose limit is already passed gets no sections.
    for (int section = 0; chars < (b + 1) * perBook; ++section) {
      std::vector<std::u16string> blocks;
      for (int p = 0; p < 20; ++p) blocks.push_back(mirel::lang::toUtf16(paragraph(corpus, rng)));
      for (const auto& c : mirel::library::chunkSection(section, blocks, "en", offset)) {
        // Prefixing the book hash keeps chunk ids unique across books.
        chunks.push_back({hash + ":" + c.id, hash, c.text, c.body, std::nullopt, c.sectionIndex,
                          c.chapterTitle, c.page});
      }
      for (const auto& blk : blocks) {
        offset += static_cast<std::int64_t>(blk.size());
        chars += blk.size();
      }
    }
  }
  double chunkMs = msSince(t0);
  std::printf("corpus: %d books, %.1f MB of text, %zu chunks (chunked in %.0f ms)\n", books,
              static_cast<double>(chars) / 1e6, chunks.size(), chunkMs);

  // Queries: terms from the vocabulary, phrases from the text itself.
  std::vector<std::string> queries;
  for (int i = 0; i < 150; ++i) {
    int n = 1 + i % 3;
    std::string q;
    for (int w = 0; w < n; ++w) {
      // The Zipf index is folded into the first 2000 words, so index 2345 becomes word 345.
      q += (w ? " " : "") + corpus.words[static_cast<std::size_t>(corpus.pick(rng)) % 2000];
    }
    queries.push_back(q);
  }
  for (int i = 0; i < 50; ++i) {
    const auto& body = chunks[rng() % chunks.size()].body;
    auto tokens = mirel::library::bm25Tokens(body, "und");
    // Takes two neighbouring tokens of a random chunk's body, so each phrase occurs at least once
    // in the corpus.
    std::size_t at = rng() % (tokens.size() - 1);
    queries.push_back("\"" + mirel::lang::toUtf8(tokens[at]) + " " +
                      mirel::lang::toUtf8(tokens[at + 1]) + "\"");
  }

  // Build: ours.
  t0 = Clock::now();
  auto index = mirel::library::buildLibrarySearchIndex(chunks);
  double ourBuild = msSince(t0);

  // Build: FTS5, same texts, one transaction.
  sqlite3* db = nullptr;
  sqlite3_open(":memory:", &db);
  // rowid is set to the chunk's position in index.chunks, so FTS5 rows map back to our chunks.
  check(sqlite3_exec(db, "CREATE VIRTUAL TABLE chunks USING fts5(text, tokenize='unicode61')",
                     nullptr, nullptr, nullptr),
        db);
  t0 = Clock::now();
  // One transaction around all inserts, so they commit together instead of one by one.
  sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
  sqlite3_stmt* insert = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO chunks(rowid, text) VALUES(?, ?)", -1, &insert, nullptr);
  for (std::size_t i = 0; i < index.chunks.size(); ++i) {
    // The UTF-16 to UTF-8 conversion runs inside the timed loop and is counted against FTS5.
    std::string text = mirel::lang::toUtf8(index.chunks[i].text);
    sqlite3_bind_int64(insert, 1, static_cast<sqlite3_int64>(i));
    // SQLITE_TRANSIENT makes SQLite copy the text, since text is destroyed at the end of each
    // iteration.
    sqlite3_bind_text(insert, 2, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    check(sqlite3_step(insert), db);
    // Resetting lets the one prepared statement take the next row's bindings.
    sqlite3_reset(insert);
  }
  sqlite3_finalize(insert);
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  double ftsBuild = msSince(t0);

  // Queries.
  std::vector<double> ours, oursRank, fts;
  std::size_t ourHits = 0, ftsHits = 0;
  sqlite3_stmt* match = nullptr;
  // In FTS5, ORDER BY rank orders by bm25() by default; there is no LIMIT, so every matching row
  // is read.
  sqlite3_prepare_v2(db,
                     "SELECT rowid, bm25(chunks) FROM chunks WHERE chunks MATCH ? ORDER BY rank",
                     -1, &match, nullptr);
  for (const auto& q : queries) {
    std::u16string query = mirel::lang::toUtf16(q);
    t0 = Clock::now();
    // ourHits sums each returned group's hitCount.
    auto results = mirel::library::searchLibrary(index, query, {}, "relevance", 4);
    ours.push_back(msSince(t0));
    for (const auto& r : results) ourHits += static_cast<std::size_t>(r.hitCount);

    t0 = Clock::now();
    // Times ranking alone, without the phrase filter, grouping or excerpts; the result is not
    // used.
    auto ranked = mirel::library::bm25Search(index.bm25, query, "und");
    oursRank.push_back(msSince(t0));

    // FTS5: terms are OR-ed as BM25 ranks any of them; phrases stay phrases.
    auto parsed = mirel::library::parseFtsQuery(query);
    std::string expr;
    // Each term and phrase is double-quoted for FTS5: the query ka lo becomes "ka" OR "lo".
    for (const auto& t : parsed.terms)
      expr += (expr.empty() ? "\"" : " OR \"") + mirel::lang::toUtf8(t) + "\"";
    for (const auto& p : parsed.phrases)
      expr += (expr.empty() ? "\"" : " AND \"") + mirel::lang::toUtf8(p) + "\"";
    // Only binding and stepping are timed; building the expression is not.
    t0 = Clock::now();
    sqlite3_bind_text(match, 1, expr.data(), static_cast<int>(expr.size()), SQLITE_TRANSIENT);
    int rc;
    while ((rc = sqlite3_step(match)) == SQLITE_ROW) ++ftsHits;
    check(rc, db);
    sqlite3_reset(match);
    fts.push_back(msSince(t0));
  }
  sqlite3_finalize(match);
  sqlite3_close(db);

  // Each ratio is ours over FTS5, so below 1 means ours is faster.
  std::printf("\n%-34s %12s %12s\n", "", "ours", "FTS5");
  std::printf("%-34s %10.0f ms %10.0f ms   ratio %.2f (target <= 2)\n", "index build", ourBuild,
              ftsBuild, ourBuild / ftsBuild);
  std::printf("%-34s %10.2f ms %10.2f ms   ratio %.2f (target <= 1)\n",
              "query p50 (search, grouped)", percentile(ours, 0.5), percentile(fts, 0.5),
              percentile(ours, 0.5) / percentile(fts, 0.5));
  std::printf("%-34s %10.2f ms %10.2f ms   ratio %.2f\n", "query p99 (search, grouped)",
              percentile(ours, 0.99), percentile(fts, 0.99),
              percentile(ours, 0.99) / percentile(fts, 0.99));
  // The ranking-only rows set bm25Search against the same FTS5 times as the grouped rows.
  std::printf("%-34s %10.2f ms %10.2f ms   ratio %.2f\n", "query p50 (ranking only)",
              percentile(oursRank, 0.5), percentile(fts, 0.5),
              percentile(oursRank, 0.5) / percentile(fts, 0.5));
  std::printf("%-34s %10.2f ms %10.2f ms   ratio %.2f\n", "query p99 (ranking only)",
              percentile(oursRank, 0.99), percentile(fts, 0.99),
              percentile(oursRank, 0.99) / percentile(fts, 0.99));
  // The two counts differ in kind: ours are hits left after the phrase filter, FTS5's are matched
  // rows.
  std::printf("hits: ours %zu (after phrase filter), FTS5 %zu rows\n", ourHits, ftsHits);
  return 0;
}
