// SQLite backend of storage.h: one connection guarded by a mutex (requests
// are short), WAL so that readers of the file elsewhere are not blocked.
#include <sqlite3.h>

#include <chrono>
#include <mutex>

#include "core/error.h"
#include "core/json_text.h"
#include "core/private_files.h"
#include "service/storage.h"

namespace mirel::service {

namespace {

// Each entry moves the schema one version up; `PRAGMA user_version` records
// how many have run. Append, never edit.
constexpr const char* kMigrations[] = {
    "CREATE TABLE documents ("
    "  collection TEXT NOT NULL,"
    "  key TEXT NOT NULL,"
    "  body TEXT NOT NULL,"
    "  updated_at INTEGER NOT NULL,"
    "  PRIMARY KEY (collection, key)"
    ") WITHOUT ROWID",
};

// Throws the storage error with `what` and SQLite's message for the connection appended, for
// example "prepare: no such table: documents"; a null handle, which sqlite3_open_v2 leaves only
// when it cannot allocate one, gives "out of memory" instead.
[[noreturn]] void fail(sqlite3* db, std::string_view what) {
  throw mirel::Error(kStorageError,
                     std::string(what) + ": " + (db ? sqlite3_errmsg(db) : "out of memory"));
}

// A stored body that is not JSON, or nests too deep to handle safely, is
// the database's fault, never the caller's.
nlohmann::json storedDocument(std::string_view body) {
  nlohmann::json document = parseJsonLimited(body);
  if (document.is_discarded()) throw mirel::Error(kStorageError, "a stored document is damaged");
  return document;
}

// Wall-clock milliseconds, so a value can repeat or move backwards if the system clock is set
// back.
std::int64_t nowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Owns one prepared statement for the length of a single call and finalizes it when it goes out of
// scope. Every storage method prepares its SQL anew under the mutex, and a failing prepare throws
// before any statement exists.
class Statement {
 public:
  Statement(sqlite3* db, const char* sql) : db_(db) {
    if (sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) != SQLITE_OK) fail(db, "prepare");
  }
  ~Statement() { sqlite3_finalize(stmt_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  // SQLITE_TRANSIENT makes SQLite copy the bytes at once, so the caller's buffer, such as put's
  // local body, need not outlive the statement. The explicit length keeps embedded NUL bytes.
  Statement& bind(int index, std::string_view text) {
    check(sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()),
                            SQLITE_TRANSIENT));
    return *this;
  }
  Statement& bind(int index, std::int64_t value) {
    check(sqlite3_bind_int64(stmt_, index, value));
    return *this;
  }
  // True while a row is available.
  bool step() {
    int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    fail(db_, "step");
  }
  // sqlite3_column_bytes is read after sqlite3_column_text so that the length is the one of the
  // text form. A NULL column gives an empty string.
  std::string text(int column) const {
    const unsigned char* p = sqlite3_column_text(stmt_, column);
    int n = sqlite3_column_bytes(stmt_, column);
    return p ? std::string(reinterpret_cast<const char*>(p), static_cast<std::size_t>(n))
             : std::string();
  }
  std::int64_t int64(int column) const { return sqlite3_column_int64(stmt_, column); }

 private:
  void check(int rc) {
    if (rc != SQLITE_OK) fail(db_, "bind");
  }
  sqlite3* db_;
  sqlite3_stmt* stmt_ = nullptr;
};

// For SQL that takes no parameters and whose result rows are not needed.
void exec(sqlite3* db, const char* sql) {
  if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) fail(db, "exec");
}

// Only the collection is checked; an empty key is stored like any other.
void checkName(std::string_view collection) {
  if (collection.empty()) throw mirel::Error(mirel::kInvalidArgument, "empty collection name");
}

// One connection serves every thread: each public method takes mutex_ around all its statements,
// and FULLMUTEX also serializes use inside SQLite.
class SqliteStorage final : public Storage {
 public:
  explicit SqliteStorage(const std::string& path) {
    // SQLite would create the file 0644 less the umask, and its -wal and
    // -shm files with the same mode; the service's documents are private.
    if (!path.starts_with(':') && !path.starts_with("file:")) {
      try {
        createPrivateFile(path);
      } catch (const mirel::Error&) {
        // The path stays out of the message: it came from a URL.
        throw mirel::Error(kStorageError, "cannot create the service database file");
      }
    }
    int rc = sqlite3_open_v2(path.c_str(), &db_,
                             SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                             nullptr);
    if (rc != SQLITE_OK) {
      // The message is copied before sqlite3_close, because the text belongs to the handle.
      std::string message = db_ ? sqlite3_errmsg(db_) : "out of memory";
      sqlite3_close(db_);
      throw mirel::Error(kStorageError, "cannot open the service database: " + message);
    }
    sqlite3_busy_timeout(db_, 5000);
    try {
      Statement wal(db_, "PRAGMA journal_mode=WAL");
      wal.step();
      exec(db_, "PRAGMA synchronous=NORMAL");
    } catch (...) {
      sqlite3_close(db_);
      throw;
    }
  }
  ~SqliteStorage() override { sqlite3_close(db_); }

  // BEGIN IMMEDIATE takes the write lock before user_version is read, so two processes opening the
  // same file migrate one after the other. Example: a fresh file reads 0, runs kMigrations[0] and
  // records 1; on the next open it reads 1, the loop runs nothing and 1 is written again.
  void migrate() override {
    std::lock_guard<std::mutex> lock(mutex_);
    exec(db_, "BEGIN IMMEDIATE");
    try {
      Statement version(db_, "PRAGMA user_version");
      version.step();
      std::int64_t current = version.int64(0);
      constexpr std::int64_t kTarget = std::size(kMigrations);
      if (current > kTarget) {
        throw mirel::Error(kStorageError,
                           "the service database was written by a newer version of the service");
      }
      for (std::int64_t i = current; i < kTarget; ++i) exec(db_, kMigrations[i]);
      // PRAGMA takes no parameters; the value is our own integer.
      exec(db_, ("PRAGMA user_version=" + std::to_string(kTarget)).c_str());
      exec(db_, "COMMIT");
    } catch (...) {
      // The result of ROLLBACK is ignored so that the original exception is the one that
      // propagates.
      sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
      throw;
    }
  }

  void put(std::string_view collection, std::string_view key,
           const nlohmann::json& document) override {
    checkName(collection);
    // Compact UTF-8 output; `replace` writes U+FFFD for invalid UTF-8 in strings instead of
    // throwing, so such a document is stored slightly altered.
    std::string body = document.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    std::lock_guard<std::mutex> lock(mutex_);
    Statement stmt(db_,
                   "INSERT INTO documents (collection, key, body, updated_at) VALUES (?1, ?2, ?3, "
                   "?4) ON CONFLICT (collection, key) DO UPDATE SET body = excluded.body, "
                   "updated_at = excluded.updated_at");
    stmt.bind(1, collection).bind(2, key).bind(3, body).bind(4, nowMs());
    stmt.step();
  }

  std::optional<nlohmann::json> get(std::string_view collection, std::string_view key) override {
    checkName(collection);
    std::lock_guard<std::mutex> lock(mutex_);
    Statement stmt(db_, "SELECT body FROM documents WHERE collection = ?1 AND key = ?2");
    stmt.bind(1, collection).bind(2, key);
    if (!stmt.step()) return std::nullopt;
    return storedDocument(stmt.text(0));
  }

  bool remove(std::string_view collection, std::string_view key) override {
    checkName(collection);
    std::lock_guard<std::mutex> lock(mutex_);
    Statement stmt(db_, "DELETE FROM documents WHERE collection = ?1 AND key = ?2");
    stmt.bind(1, collection).bind(2, key);
    stmt.step();
    // sqlite3_changes reports the most recent statement on this connection, and the mutex is still
    // held, so it is this DELETE: 1 when the row existed and 0 otherwise.
    return sqlite3_changes(db_) > 0;
  }

  std::vector<StoredDocument> list(std::string_view collection, std::string_view prefix,
                                   std::size_t limit) override {
    checkName(collection);
    std::vector<StoredDocument> out;
    // A limit of 0 returns before any SQL runs.
    if (limit == 0) return out;
    std::lock_guard<std::mutex> lock(mutex_);
    // Comparing the leading bytes as a blob keeps LIKE wildcards in the
    // prefix literal and the match byte-wise.
    Statement stmt(db_,
                   "SELECT key, body, updated_at FROM documents WHERE collection = ?1 AND "
                   "substr(CAST(key AS BLOB), 1, length(CAST(?2 AS BLOB))) = CAST(?2 AS BLOB) "
                   "ORDER BY key LIMIT ?3");
    // SQLite binds only signed 64-bit integers, so a larger size_t, such as SIZE_MAX, is capped at
    // INT64_MAX.
    std::int64_t capped =
        limit > static_cast<std::size_t>(INT64_MAX) ? INT64_MAX : static_cast<std::int64_t>(limit);
    stmt.bind(1, collection).bind(2, prefix).bind(3, capped);
    while (stmt.step()) {
      // A damaged body in any matched row throws, and the rows gathered so far are discarded.
      out.push_back({stmt.text(0), storedDocument(stmt.text(1)), stmt.int64(2)});
    }
    return out;
  }

 private:
  sqlite3* db_ = nullptr;
  std::mutex mutex_;
};

bool startsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

}  // namespace

std::unique_ptr<Storage> openStorage(const std::string& databaseUrl) {
  if (databaseUrl.empty()) throw mirel::Error(mirel::kInvalidArgument, "no database configured");
  if (startsWith(databaseUrl, "postgres://") || startsWith(databaseUrl, "postgresql://")) {
    throw mirel::Error(mirel::kNotAvailable,
                       "the PostgreSQL backend is not available in this build yet");
  }
  std::string path = databaseUrl;
  if (startsWith(path, "sqlite:")) {
    path.erase(0, 7);
    if (startsWith(path, "//")) path.erase(0, 2);
  } else if (path.find("://") != std::string::npos) {
    throw mirel::Error(mirel::kInvalidArgument, "unsupported database URL scheme");
  }
  if (path.empty()) throw mirel::Error(mirel::kInvalidArgument, "the database URL names no file");
  auto storage = std::make_unique<SqliteStorage>(path);
  // Runs on every open, so the schema is current before the storage is returned.
  storage->migrate();
  return storage;
}

}  // namespace mirel::service
