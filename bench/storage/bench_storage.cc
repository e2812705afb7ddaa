// The library store against the same work done with bare SQLite statements:
// 10,000 putBook calls in a burst (one transaction each, as the store does)
// and listBooks over those 10,000 records (read, parse, filter, sort).
// Prints the times and the ratio store / bare SQLite; the store should stay
// within 1.5x.
#include <sqlite3.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "core/storage/hash.h"
#include "core/storage/library_store.h"

namespace {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

constexpr int kBooks = 10000;
constexpr int kRepeats = 3;

// Builds book i. updatedAt adds (i * 7919) % 10000 to a fixed base. 7919 shares no factor with
// 10000, so the offsets are a shuffle of 0..9999 with no repeats: i = 1 gives 7919 and i = 2 gives
// 5838. The newest-first sort therefore has real work and never falls back to titles. The
// 200-character description gives each record some bulk.
json makeBook(int i) {
  return {{"hash", mirel::sha256Hex(std::to_string(i))},
          {"title", "A book title number " + std::to_string(i)},
          {"author", "Some Author"},
          {"format", "EPUB"},
          {"createdAt", 1700000000000LL + i},
          {"updatedAt", 1700000000000LL + (i * 7919) % kBooks},
          {"progress", {i % 100, 100}},
          {"primaryLanguage", "de"},
          {"metadata", {{"publisher", "P"}, {"description", std::string(200, 'd')}}}};
}

// mkdtemp replaces the six X's in the writable string in place and creates the folder, so each
// repeat gets a fresh, empty database.
std::filesystem::path tempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "mirel-bench-XXXXXX").string();
  return ::mkdtemp(pattern.data());
}

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// listBooks' own filtering and ordering (sort keys taken once), so that
// only the storage path differs between the two sides.
std::vector<json> activeNewestFirst(std::vector<json> all) {
  // Sort keys are read out of the JSON once per book, so the comparator does no lookups. book
  // points into the by-value vector all, which is not resized after this, so the pointers stay
  // valid until the moves below.
  struct Entry {
    double updatedAt;
    std::string title;
    json* book;
  };
  std::vector<Entry> entries;
  entries.reserve(all.size());
  for (auto& book : all) {
    auto deleted = book.find("deletedAt");
    // A book counts as deleted only when deletedAt is present and not null. The benchmark books
    // have none, so every one is kept.
    if (deleted != book.end() && !deleted->is_null()) continue;
    entries.push_back({book.value("updatedAt", 0.0), book.value("title", std::string()), &book});
  }
  std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
    // Larger updatedAt comes first; equal times fall back to title in ascending order.
    if (a.updatedAt != b.updatedAt) return a.updatedAt > b.updatedAt;
    return a.title < b.title;
  });
  std::vector<json> out;
  out.reserve(entries.size());
  // Moves the books out of all in sorted order instead of copying them; all is dropped on return.
  for (auto& entry : entries) out.push_back(std::move(*entry.book));
  return out;
}

// Starts at 1e9 seconds so the first repeat's time always wins the std::min, leaving the best of
// kRepeats runs.
struct Timing {
  double put = 1e9;
  double list = 1e9;
};

void check(int rc, sqlite3* db) {
  // Accepts SQLITE_DONE and SQLITE_ROW beside SQLITE_OK because the same check wraps open, exec
  // and step. Anything else prints the connection's message and ends the process with 1.
  if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
    std::fprintf(stderr, "sqlite: %s\n", sqlite3_errmsg(db));
    std::exit(1);
  }
}

Timing runRaw(const std::vector<json>& books) {
  Timing t;
  for (int r = 0; r < kRepeats; ++r) {
    auto dir = tempDir();
    sqlite3* db = nullptr;
    check(sqlite3_open((dir / "raw.sqlite").c_str(), &db), db);
    // Sets WAL with synchronous=NORMAL and a WITHOUT ROWID table keyed by a BLOB; this is the
    // layout the bare side measures.
    check(
        sqlite3_exec(db,
                     "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;"
                     "CREATE TABLE books (key BLOB PRIMARY KEY, value TEXT NOT NULL) WITHOUT ROWID",
                     nullptr, nullptr, nullptr),
        db);
    // The statements are prepared once per repeat, outside the timed part, and reused with reset,
    // so the timing holds only the stepping.
    sqlite3_stmt *begin, *beginRead, *commit, *insert, *select;
    sqlite3_prepare_v2(db, "BEGIN IMMEDIATE", -1, &begin, nullptr);
    sqlite3_prepare_v2(db, "BEGIN", -1, &beginRead, nullptr);
    sqlite3_prepare_v2(db, "COMMIT", -1, &commit, nullptr);
    sqlite3_prepare_v2(db, "INSERT OR REPLACE INTO books (key, value) VALUES (?, ?)", -1, &insert,
                       nullptr);
    sqlite3_prepare_v2(db, "SELECT value FROM books ORDER BY key", -1, &select, nullptr);

    auto start = Clock::now();
    for (const auto& book : books) {
      // One BEGIN IMMEDIATE ... COMMIT per book mirrors putBook's one transaction each.
      check(sqlite3_step(begin), db);
      sqlite3_reset(begin);
      const std::string& key = book["hash"].get_ref<const std::string&>();
      const std::string value = book.dump();
      // SQLITE_STATIC binds the buffers without a copy. key and value live until the insert and
      // commit below finish in this same iteration.
      sqlite3_bind_blob(insert, 1, key.data(), static_cast<int>(key.size()), SQLITE_STATIC);
      sqlite3_bind_text(insert, 2, value.data(), static_cast<int>(value.size()), SQLITE_STATIC);
      check(sqlite3_step(insert), db);
      sqlite3_reset(insert);
      check(sqlite3_step(commit), db);
      sqlite3_reset(commit);
    }
    t.put = std::min(t.put, secondsSince(start));

    start = Clock::now();
    check(sqlite3_step(beginRead), db);  // the read in one transaction
    sqlite3_reset(beginRead);
    std::vector<json> all;
    while (sqlite3_step(select) == SQLITE_ROW) {
      const char* text = reinterpret_cast<const char*>(sqlite3_column_text(select, 0));
      // sqlite3_column_bytes after sqlite3_column_text gives the text's length, so parsing needs
      // no scan for a terminator.
      all.push_back(json::parse(text, text + sqlite3_column_bytes(select, 0)));
    }
    sqlite3_reset(select);
    check(sqlite3_step(commit), db);
    sqlite3_reset(commit);
    auto listed = activeNewestFirst(std::move(all));
    t.list = std::min(t.list, secondsSince(start));
    // Every book should come back; a short list ends the run with 1 instead of printing a
    // misleading time.
    if (listed.size() != books.size()) std::exit(1);

    for (auto* stmt : {begin, beginRead, commit, insert, select}) sqlite3_finalize(stmt);
    sqlite3_close(db);
    std::filesystem::remove_all(dir);
  }
  return t;
}

Timing runStore(const std::vector<json>& books) {
  Timing t;
  for (int r = 0; r < kRepeats; ++r) {
    auto dir = tempDir();
    {
      auto lib = mirel::createWebLibraryStore(dir);
      lib->listBooks();  // opens the database outside the timing
      auto start = Clock::now();
      for (const auto& book : books) lib->putBook(book);
      t.put = std::min(t.put, secondsSince(start));

      start = Clock::now();
      auto listed = lib->listBooks();
      t.list = std::min(t.list, secondsSince(start));
      if (listed.size() != books.size()) std::exit(1);
    }
    std::filesystem::remove_all(dir);
  }
  return t;
}

}  // namespace

int main() {
  std::vector<json> books;
  books.reserve(kBooks);
  for (int i = 0; i < kBooks; ++i) books.push_back(makeBook(i));

  // The bare run goes first, and each side opens its own temporary database.
  const Timing raw = runRaw(books);
  const Timing store = runStore(books);
  std::printf("%-28s %12s %12s %8s\n", "operation", "store (s)", "sqlite (s)", "ratio");
  // The ratio is store over bare SQLite: 1.20 means the store took 20% longer.
  std::printf("%-28s %12.4f %12.4f %8.2f\n", "putBook x10000 (burst)", store.put, raw.put,
              store.put / raw.put);
  std::printf("%-28s %12.4f %12.4f %8.2f\n", "listBooks of 10000", store.list, raw.list,
              store.list / raw.list);
  return 0;
}
