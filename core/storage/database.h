// One local feature database: a SQLite file named after its catalogue entry
// in the data folder ("<dataDir>/mirel-vocab.sqlite"), in WAL mode.
//
// Opening creates the file when it is missing, then every store and index of
// the entry that is missing; upgrades never drop stores or rewrite records.
// The stored version is `PRAGMA user_version`; the file is marked as ours
// with `PRAGMA application_id` and a file that belongs to another program is
// refused. While a connection is open it holds a shared advisory lock on
// "<file>.lock"; creating or upgrading needs that lock exclusively, so an
// upgrade while another connection (any process) holds the database fails
// with the entry's blocked message (or waits, for entries without one).
//
// Work runs in transactions: `read` and `write` run a function with a
// Transaction, commit when it returns and roll back when it throws. One
// connection serves all threads; its transactions run one at a time.
//
//   auto db = Database::open(dataDir, *findDatabaseSchema("mirel-vocab"));
//   db->write([&](Transaction& txn) { txn.store("words").put(word); });
//
// Errors (mirel::Error codes):
//   "upgrade_blocked"   another holder keeps the database at another version
//   "database_damaged"  the file is not a readable SQLite database or is
//                       corrupt; it is left untouched
//   "database_foreign"  the file belongs to another program; left untouched
//   "version_error"     the file is newer than this program
//   "constraint"        a unique index would be violated
//   "database_error"    any other SQLite failure (busy, disk full, I/O)
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>

#include "core/storage/catalogue.h"

struct sqlite3;
struct sqlite3_stmt;

namespace mirel {

class Database;
class Store;

// A prepared statement borrowed from the connection's cache for one use;
// bindings are cleared and the statement reset when it goes out of scope.
// Indexes of parameters and columns follow SQLite (parameters from 1,
// columns from 0). Texts and blobs are bound with their full length, so
// they may contain U+0000.
class Statement {
 public:
  Statement(const Database& db, sqlite3_stmt* stmt) : db_(&db), stmt_(stmt) {}
  ~Statement();
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  Statement& bindBlob(int index, std::string_view bytes);
  Statement& bindText(int index, std::string_view text);
  Statement& bindInt(int index, std::int64_t value);
  Statement& bindDouble(int index, double value);
  Statement& bindNull(int index);

  // True while a row is available; false when done.
  bool step();
  // Steps to the end; returns the number of rows changed.
  int run();

  bool isNull(int column) const;
  std::string_view blob(int column) const;
  std::string_view text(int column) const;
  std::int64_t integer(int column) const;

 private:
  const Database* db_;
  sqlite3_stmt* stmt_;
};

class Transaction {
 public:
  Transaction(Database& db, bool writable) : db_(&db), writable_(writable) {}

  // The named store of the database; throws std::logic_error for a name
  // outside its catalogue entry (a programming mistake, not bad input).
  Store store(std::string_view name);

  Statement prepare(const std::string& sql);
  void exec(const char* sql);
  bool writable() const { return writable_; }
  Database& database() { return *db_; }

 private:
  Database* db_;
  bool writable_;
};

class Database {
 public:
  static std::unique_ptr<Database> open(const std::filesystem::path& dir,
                                        const DatabaseSchema& schema);
  ~Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  const DatabaseSchema& schema() const { return schema_; }
  const std::filesystem::path& path() const { return path_; }
  int version() const { return schema_.version; }

  template <class Fn>
  auto read(Fn&& fn) {
    return run(false, std::forward<Fn>(fn));
  }
  template <class Fn>
  auto write(Fn&& fn) {
    return run(true, std::forward<Fn>(fn));
  }

  // Raises the Error matching an SQLite result code, naming this database.
  [[noreturn]] void fail(int rc, std::string_view context) const;

 private:
  friend class Transaction;
  Database(DatabaseSchema schema, std::filesystem::path path, sqlite3* db, int lockFd);

  template <class Fn>
  auto run(bool writable, Fn&& fn) {
    std::lock_guard lock(mutex_);
    begin(writable);
    Transaction txn(*this, writable);
    try {
      if constexpr (std::is_void_v<std::invoke_result_t<Fn, Transaction&>>) {
        fn(txn);
        commit();
      } else {
        auto result = fn(txn);
        commit();
        return result;
      }
    } catch (...) {
      rollback();
      throw;
    }
  }

  void begin(bool writable);
  void commit();
  void rollback() noexcept;
  sqlite3_stmt* cached(const std::string& sql);

  DatabaseSchema schema_;
  std::filesystem::path path_;
  sqlite3* db_;
  int lockFd_;
  std::mutex mutex_;
  std::unordered_map<std::string, sqlite3_stmt*> statements_;
};

// The file of a database in a data folder.
std::filesystem::path databaseFile(const std::filesystem::path& dir, std::string_view name);

// The value `PRAGMA application_id` holds in every file this program made.
inline constexpr std::int32_t kMirelApplicationId = 0x4D49524C;  // "MIRL"

}  // namespace mirel
