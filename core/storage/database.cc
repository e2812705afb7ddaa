/*
 * Opens a catalogue database as a SQLite file, creates or upgrades its schema, and serves cached
 * statements and transactions on the connection. Database::open checks the file header, takes a
 * shared flock on a sibling .lock file and opens the connection. probe then reads the application
 * id, user_version and existing objects, and bringUpToDate upgrades under an exclusive lock only
 * when something lags. Each store becomes a WITHOUT ROWID table with a BLOB key, the record as
 * JSON text, one column per index and, for binary stores, a blob column. Statements borrow
 * prepared handles from a per-connection cache keyed by SQL text.
 */
#include "core/storage/database.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <set>
#include <stdexcept>
#include <thread>

#include "core/error.h"
#include "core/private_files.h"
#include "core/storage/store.h"

namespace mirel {
namespace fs = std::filesystem;
namespace {

// Passed to sqlite3_busy_timeout, so a connection retries a locked database for up to five seconds
// before a call fails with busy, which errorCodeFor maps to database_error.
constexpr int kBusyTimeoutMs = 5000;
// A brief wait lets two starts that create the same file at once settle;
// a real holder at another version keeps its lock far longer than this.
constexpr int kUpgradeAttempts = 10;
// With 10 attempts and 50 ms between them, a blocked upgrade gives up after nine sleeps, about 450
// ms, because the tenth failed check throws instead of sleeping.
constexpr auto kUpgradeRetryDelay = std::chrono::milliseconds(50);

// Extended result codes, enabled on each connection, keep the primary code in their low byte, so
// codes like SQLITE_CONSTRAINT_UNIQUE still match their primary cases here.
std::string errorCodeFor(int rc) {
  switch (rc & 0xFF) {
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
      return kDatabaseDamaged;
    case SQLITE_CONSTRAINT:
      return "constraint";
    default:
      return "database_error";
  }
}

// Uses the connection's own message when there is a connection; without one it falls back to
// SQLite's generic text for rc.
[[noreturn]] void failOn(sqlite3* db, int rc, const std::string& name, std::string_view context) {
  std::string message = name + ": " + std::string(context) + ": " +
                        (db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
  throw Error(errorCodeFor(rc), message);
}

// Frees the message SQLite allocated before checking rc, because failOn rereads the text from the
// connection and then throws.
void execOn(sqlite3* db, const std::string& name, const std::string& sql) {
  char* message = nullptr;
  int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message);
  sqlite3_free(message);
  if (rc != SQLITE_OK) failOn(db, rc, name, "executing schema statement");
}

std::int64_t pragmaInt(sqlite3* db, const std::string& name, const char* pragma) {
  sqlite3_stmt* stmt = nullptr;
  std::string sql = std::string("PRAGMA ") + pragma;
  int rc = sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr);
  if (rc != SQLITE_OK) failOn(db, rc, name, "reading the header");
  rc = sqlite3_step(stmt);
  std::int64_t value = rc == SQLITE_ROW ? sqlite3_column_int64(stmt, 0) : 0;
  sqlite3_finalize(stmt);
  if (rc != SQLITE_ROW && rc != SQLITE_DONE) failOn(db, rc, name, "reading the header");
  return value;
}

// Snapshot of what the file already holds, compared against the catalogue by missingSchema; a file
// with no tables or indexes counts as empty.
struct SchemaState {
  std::set<std::string> objects;  // tables and indexes
  std::set<std::string> columns;  // "<table>.<column>"
  bool empty() const { return objects.empty(); }
};

SchemaState readSchema(sqlite3* db, const std::string& name) {
  SchemaState state;
  sqlite3_stmt* stmt = nullptr;
  int rc =
      sqlite3_prepare_v2(db, "SELECT name, type FROM sqlite_master WHERE name NOT LIKE 'sqlite_%'",
                         -1, &stmt, nullptr);
  if (rc != SQLITE_OK) failOn(db, rc, name, "reading the schema");
  std::vector<std::string> tables;
  while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
    std::string object = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
    if (std::strcmp(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 1)), "table") == 0) {
      tables.push_back(object);
    }
    state.objects.insert(std::move(object));
  }
  sqlite3_finalize(stmt);
  if (rc != SQLITE_DONE) failOn(db, rc, name, "reading the schema");
  for (const auto& table : tables) {
    rc = sqlite3_prepare_v2(db, "SELECT name FROM pragma_table_info(?1)", -1, &stmt, nullptr);
    if (rc != SQLITE_OK) failOn(db, rc, name, "reading the schema");
    sqlite3_bind_text(stmt, 1, table.data(), static_cast<int>(table.size()), SQLITE_TRANSIENT);
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
      state.columns.insert(table + "." +
                           reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)));
    }
    sqlite3_finalize(stmt);
    if (rc != SQLITE_DONE) failOn(db, rc, name, "reading the schema");
  }
  return state;
}

std::string quoted(const std::string& identifier) { return "\"" + identifier + "\""; }

// The statements that bring a schema up to the catalogue entry; empty when
// nothing is missing. Records are never rewritten: a new index column is
// filled from the records' fields.
std::vector<std::string> missingSchema(const DatabaseSchema& schema, const SchemaState& state) {
  std::vector<std::string> sql;
  for (const auto& store : schema.stores) {
    const std::string table = storeTableName(store);
    // A missing table is created with all its index columns at once; the else branch only adds
    // columns to an existing table and never alters one that is already there.
    if (!state.objects.count(table)) {
      std::string create =
          "CREATE TABLE " + quoted(table) + " (key BLOB PRIMARY KEY NOT NULL, value TEXT NOT NULL";
      for (const auto& index : store.indexes) create += ", " + quoted(indexColumnName(index));
      if (store.binary) create += ", blob TEXT";
      // WITHOUT ROWID keeps rows in the primary-key B-tree, so the BLOB key itself orders and
      // locates records.
      create += ") WITHOUT ROWID";
      sql.push_back(std::move(create));
    } else {
      for (const auto& index : store.indexes) {
        const std::string column = indexColumnName(index);
        if (state.columns.count(table + "." + column)) continue;
        sql.push_back("ALTER TABLE " + quoted(table) + " ADD COLUMN " + quoted(column));
        // Example: keyPath bookHash gives the JSON path '$."bookHash"'; quoting the field lets a
        // name containing dots still address a single top-level field.
        const std::string path = "'$.\"" + index.keyPath + "\"'";
        // Backfill copies only text, integer and real JSON values. Arrays, objects, booleans, null
        // or absent fields leave the new column NULL, so those records match no equality lookup on
        // the index and never clash in a unique one.
        sql.push_back("UPDATE " + quoted(table) + " SET " + quoted(column) +
                      " = CASE json_type(value, " + path +
                      ") WHEN 'text' THEN json_extract(value, " + path +
                      ") WHEN 'integer' THEN json_extract(value, " + path +
                      ") WHEN 'real' THEN json_extract(value, " + path + ") ELSE NULL END");
      }
      // The blob column copies the field named by kBlobHashField from each existing record, so
      // rows written before the column existed join the blob index.
      if (store.binary && !state.columns.count(table + ".blob")) {
        sql.push_back("ALTER TABLE " + quoted(table) + " ADD COLUMN blob TEXT");
        sql.push_back("UPDATE " + quoted(table) + " SET blob = json_extract(value, '$." +
                      kBlobHashField + "')");
      }
    }
    // Indexes are checked for every store, new or old, because a freshly created table gets its
    // indexes only here.
    for (const auto& index : store.indexes) {
      const std::string object = indexObjectName(store, index);
      if (state.objects.count(object)) continue;
      // A unique index fails with a constraint error when backfilled values already repeat, and
      // the throw rolls back the whole upgrade transaction.
      sql.push_back(std::string("CREATE ") + (index.unique ? "UNIQUE " : "") + "INDEX " +
                    quoted(object) + " ON " + quoted(table) + " (" +
                    quoted(indexColumnName(index)) + ")");
    }
    // Binary stores also get a plain index on blob, named by blobIndexObjectName, alongside their
    // declared indexes.
    if (store.binary && !state.objects.count(blobIndexObjectName(store))) {
      sql.push_back("CREATE INDEX " + quoted(blobIndexObjectName(store)) + " ON " + quoted(table) +
                    " (blob)");
    }
  }
  return sql;
}

// A file that exists but does not start like a SQLite database is never
// handed to SQLite, which could otherwise treat it as empty and write.
void checkHeader(const fs::path& file, const std::string& name) {
  std::error_code ec;
  // A missing file is left to be created later. A zero-byte file also passes, since SQLite treats
  // an empty file as a new database.
  if (!fs::exists(file, ec)) return;
  auto size = fs::file_size(file, ec);
  if (ec)
    throw Error(kDatabaseDamaged,
                name + ": the database file cannot be read (" + file.string() + ")");
  if (size == 0) return;
  char header[16] = {};
  std::ifstream in(file, std::ios::binary);
  in.read(header, sizeof header);
  // The 16 bytes compared include the terminating NUL of the literal. A file under 100 bytes
  // cannot hold a full SQLite header.
  if (!in || size < 100 || std::memcmp(header, "SQLite format 3", 16) != 0) {
    throw Error(kDatabaseDamaged, name + ": the database file is damaged and was left untouched (" +
                                      file.string() + ")");
  }
}

// Owns the descriptor of the .lock file. flock locks belong to the open file description, so every
// shared or exclusive conversion happens on this one descriptor. release hands it to Database, so
// the shared lock lasts as long as the connection.
class LockFile {
 public:
  explicit LockFile(const fs::path& path)
      : fd_(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600)) {
    if (fd_ < 0) throw Error("database_error", "cannot open the lock file " + path.string());
  }
  ~LockFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  LockFile(const LockFile&) = delete;
  LockFile& operator=(const LockFile&) = delete;

  void shared() { lock(LOCK_SH); }
  void exclusive() { lock(LOCK_EX); }
  // Non-blocking: returns false at once when another descriptor holds the lock in any mode.
  bool tryExclusive() { return ::flock(fd_, LOCK_EX | LOCK_NB) == 0; }
  // Gives up ownership without closing, so the lock outlives this object.
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  void lock(int op) {
    // Retries when a signal interrupts the wait; any other failure throws.
    while (::flock(fd_, op) != 0) {
      if (errno != EINTR) throw Error("database_error", "cannot lock the database");
    }
  }
  int fd_;
};

// Closes the handle if any step of open throws before release moves it into Database.
class Connection {
 public:
  Connection(const fs::path& file, const std::string& name) {
    int rc =
        sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    // sqlite3_open_v2 can return a handle even when it fails, so its message is read before the
    // handle is closed.
    if (rc != SQLITE_OK) {
      std::string message = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
      sqlite3_close(db_);
      db_ = nullptr;
      throw Error(errorCodeFor(rc), name + ": cannot open " + file.string() + ": " + message);
    }
    sqlite3_busy_timeout(db_, kBusyTimeoutMs);
    sqlite3_extended_result_codes(db_, 1);
  }
  ~Connection() { sqlite3_close(db_); }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  sqlite3* get() const { return db_; }
  sqlite3* release() {
    sqlite3* db = db_;
    db_ = nullptr;
    return db;
  }

 private:
  sqlite3* db_ = nullptr;
};

// Result of one inspection: the stored user_version and the SQL still needed to reach the
// catalogue entry.
struct Probe {
  std::int64_t version = 0;
  std::vector<std::string> missing;
};

// A foreign application id is refused unless the file is brand new, which reads as id 0 with no
// objects. A stored version above the entry's is refused before any schema is computed, so this
// program never edits a newer file.
Probe probe(sqlite3* db, const DatabaseSchema& schema, const fs::path& file) {
  Probe result;
  std::int64_t appId = pragmaInt(db, schema.name, "application_id");
  SchemaState onDisk = readSchema(db, schema.name);
  if (appId != kMirelApplicationId && !(appId == 0 && onDisk.empty())) {
    throw Error("database_foreign", schema.name + ": " + file.string() +
                                        " belongs to another program and was left untouched");
  }
  result.version = pragmaInt(db, schema.name, "user_version");
  if (result.version > schema.version) {
    throw Error("version_error", schema.name + " is at version " + std::to_string(result.version) +
                                     ", newer than this program's " +
                                     std::to_string(schema.version));
  }
  result.missing = missingSchema(schema, onDisk);
  return result;
}

// Either condition is enough; a lower version with nothing missing still needs user_version
// raised.
bool needsUpgrade(const Probe& state, const DatabaseSchema& schema) {
  return state.version < schema.version || !state.missing.empty();
}

// WAL is set before the transaction because the journal mode cannot change inside one. BEGIN
// IMMEDIATE takes the write lock, so the re-probe and the schema statements see one consistent
// schema.
void upgrade(sqlite3* db, const DatabaseSchema& schema, const fs::path& file) {
  execOn(db, schema.name, "PRAGMA journal_mode=WAL");
  execOn(db, schema.name, "BEGIN IMMEDIATE");
  try {
    Probe state = probe(db, schema, file);  // another process may have finished first
    for (const auto& sql : state.missing) execOn(db, schema.name, sql);
    // Written on every upgrade; this is how a freshly created file becomes recognisable to later
    // probes.
    execOn(db, schema.name, "PRAGMA application_id=" + std::to_string(kMirelApplicationId));
    // user_version only moves forward; a file already at the version but missing objects keeps its
    // number.
    if (state.version < schema.version) {
      execOn(db, schema.name, "PRAGMA user_version=" + std::to_string(schema.version));
    }
    execOn(db, schema.name, "COMMIT");
  } catch (...) {
    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    throw;
  }
}

// Creates or upgrades the schema when it lags behind the catalogue entry,
// which needs the lock exclusively; see database.h.
void bringUpToDate(sqlite3* db, const DatabaseSchema& schema, const fs::path& file,
                   LockFile& lock) {
  // With no other holder, tryExclusive succeeds, upgrade runs and the lock drops back to shared.
  // If another connection holds the lock and the entry has no blocked message, exclusive() waits
  // for it. Otherwise the loop re-probes every 50 ms, stops as soon as the other side has
  // upgraded, and throws upgrade_blocked after ten unsuccessful rounds.
  Probe state = probe(db, schema, file);
  for (int attempt = 0; needsUpgrade(state, schema); ++attempt) {
    if (lock.tryExclusive()) {
      upgrade(db, schema, file);
      // Back to shared so other connections can open while this one stays counted as a holder.
      lock.shared();
      break;
    }
    if (!schema.blockedMessage) {
      lock.exclusive();
      upgrade(db, schema, file);
      lock.shared();
      break;
    }
    lock.shared();  // a failed conversion may have dropped the shared lock
    state = probe(db, schema, file);
    if (!needsUpgrade(state, schema)) break;
    if (attempt + 1 >= kUpgradeAttempts) throw Error("upgrade_blocked", *schema.blockedMessage);
    std::this_thread::sleep_for(kUpgradeRetryDelay);
  }
}

}  // namespace

// Example: name words in dir /data gives /data/words.sqlite, and the lock file appends .lock to
// that path.
fs::path databaseFile(const fs::path& dir, std::string_view name) {
  return dir / (std::string(name) + ".sqlite");
}

std::unique_ptr<Database> Database::open(const fs::path& dir, const DatabaseSchema& schema) {
  try {
    createPrivateDirectories(dir);
  } catch (const Error& error) {
    throw Error("database_error", std::string("cannot create the data folder: ") + error.what());
  }
  const fs::path file = databaseFile(dir, schema.name);
  // Runs before any lock or file is created, so a file that is not a SQLite database is refused
  // before anything writes to it.
  checkHeader(file, schema.name);

  LockFile lock(fs::path(file.string() + ".lock"));
  // Shared from here on: this connection counts as a holder, so an exclusive upgrade elsewhere
  // cannot proceed until it closes.
  lock.shared();
  try {
    createPrivateFile(file);
  } catch (const Error& error) {
    throw Error("database_error", schema.name + ": " + error.what());
  }
  Connection connection(file, schema.name);
  sqlite3* db = connection.get();
  try {
    bringUpToDate(db, schema, file, lock);
  } catch (const Error& error) {
    // Damage found while probing or upgrading is rethrown with the file path and the
    // left-untouched wording; other codes such as version_error pass through unchanged.
    if (error.code() != kDatabaseDamaged) throw;
    throw Error(kDatabaseDamaged, schema.name +
                                      ": the database file is damaged and was left untouched (" +
                                      file.string() + "): " + error.what());
  }
  // Repeated here because upgrade sets WAL only when it runs; an up-to-date file skips upgrade
  // entirely.
  execOn(db, schema.name, "PRAGMA journal_mode=WAL");
  // WAL with NORMAL sync loses no committed transaction when the process is
  // killed; only a power cut can roll back the last ones, never corrupt.
  execOn(db, schema.name, "PRAGMA synchronous=NORMAL");
  // The lock descriptor and handle move into Database, whose destructor closes both; after release
  // the local guards have nothing left to close.
  int lockFd = lock.release();
  return std::unique_ptr<Database>(new Database(schema, file, connection.release(), lockFd));
}

Database::Database(DatabaseSchema schema, fs::path path, sqlite3* db, int lockFd)
    : schema_(std::move(schema)), path_(std::move(path)), db_(db), lockFd_(lockFd) {}

// Cached statements are finalized first because sqlite3_close refuses to close while statements
// remain. The lock descriptor closes last, which releases the shared lock.
Database::~Database() {
  for (auto& [sql, stmt] : statements_) sqlite3_finalize(stmt);
  sqlite3_close(db_);
  if (lockFd_ >= 0) ::close(lockFd_);
}

void Database::fail(int rc, std::string_view context) const {
  failOn(db_, rc, schema_.name, context);
}

// Statements are keyed by their exact SQL text, prepared once with SQLITE_PREPARE_PERSISTENT as a
// reuse hint, and kept until the Database is destroyed.
sqlite3_stmt* Database::cached(const std::string& sql) {
  auto found = statements_.find(sql);
  if (found != statements_.end()) return found->second;
  sqlite3_stmt* stmt = nullptr;
  int rc = sqlite3_prepare_v3(db_, sql.c_str(), static_cast<int>(sql.size()),
                              SQLITE_PREPARE_PERSISTENT, &stmt, nullptr);
  if (rc != SQLITE_OK) fail(rc, "preparing a statement");
  statements_.emplace(sql, stmt);
  return stmt;
}

void Database::begin(bool writable) {
  // BEGIN IMMEDIATE takes the write lock up front, so a write transaction waits, up to the busy
  // timeout, at its start rather than failing at its first write. Reads use a deferred BEGIN.
  Statement stmt(*this, cached(writable ? "BEGIN IMMEDIATE" : "BEGIN"));
  stmt.run();
}

void Database::commit() {
  Statement stmt(*this, cached("COMMIT"));
  stmt.run();
}

// Sends ROLLBACK only while a transaction is open. If SQLite already ended it after an error,
// autocommit is back on and nothing runs. Errors are ignored so it can run inside a catch block.
void Database::rollback() noexcept {
  if (!sqlite3_get_autocommit(db_)) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
}

// Returns the shared cached statement to a fresh state for its next borrower; the statement itself
// is finalized only by the Database destructor.
Statement::~Statement() {
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
}

Statement& Statement::bindBlob(int index, std::string_view bytes) {
  // A zero-length blob must still be a blob, not NULL.
  static const char kEmpty = 0;
  // SQLITE_STATIC tells SQLite not to copy the bytes, so the viewed data must stay alive until the
  // statement is stepped or reset.
  int rc = sqlite3_bind_blob64(stmt_, index, bytes.empty() ? &kEmpty : bytes.data(), bytes.size(),
                               SQLITE_STATIC);
  if (rc != SQLITE_OK) db_->fail(rc, "binding a key");
  return *this;
}

Statement& Statement::bindText(int index, std::string_view text) {
  // Passing the length keeps embedded NUL bytes; as in bindBlob, the text is not copied and must
  // outlive the step.
  int rc = sqlite3_bind_text64(stmt_, index, text.data(), text.size(), SQLITE_STATIC, SQLITE_UTF8);
  if (rc != SQLITE_OK) db_->fail(rc, "binding a text");
  return *this;
}

Statement& Statement::bindInt(int index, std::int64_t value) {
  int rc = sqlite3_bind_int64(stmt_, index, value);
  if (rc != SQLITE_OK) db_->fail(rc, "binding a number");
  return *this;
}

Statement& Statement::bindDouble(int index, double value) {
  int rc = sqlite3_bind_double(stmt_, index, value);
  if (rc != SQLITE_OK) db_->fail(rc, "binding a number");
  return *this;
}

Statement& Statement::bindNull(int index) {
  sqlite3_bind_null(stmt_, index);
  return *this;
}

// Any other code throws through fail, which is [[noreturn]], so control never falls off the end.
bool Statement::step() {
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  db_->fail(rc, "running a statement");
}

// sqlite3_changes counts the rows of the most recently completed INSERT, UPDATE or DELETE on the
// connection, so for other statements the figure belongs to an earlier one.
int Statement::run() {
  while (step()) {
  }
  return sqlite3_changes(sqlite3_db_handle(stmt_));
}

bool Statement::isNull(int column) const {
  return sqlite3_column_type(stmt_, column) == SQLITE_NULL;
}

// The view points into SQLite's row buffer and holds only until the next step, reset or type
// conversion. A NULL column or a zero-length blob gives an empty view.
std::string_view Statement::blob(int column) const {
  const void* data = sqlite3_column_blob(stmt_, column);
  int size = sqlite3_column_bytes(stmt_, column);
  return data ? std::string_view(static_cast<const char*>(data), static_cast<std::size_t>(size))
              : std::string_view();
}

// Same lifetime as blob; the length is read after the text call, so it counts the UTF-8 bytes.
std::string_view Statement::text(int column) const {
  const unsigned char* data = sqlite3_column_text(stmt_, column);
  int size = sqlite3_column_bytes(stmt_, column);
  return data
             ? std::string_view(reinterpret_cast<const char*>(data), static_cast<std::size_t>(size))
             : std::string_view();
}

// SQLite converts the column: NULL reads as 0 and text follows its numeric conversion rules.
std::int64_t Statement::integer(int column) const { return sqlite3_column_int64(stmt_, column); }

// Looks the name up in this database's own copy of its entry, so a store that exists only in
// another database fails here.
Store Transaction::store(std::string_view name) {
  const StoreSchema* schema = db_->schema().findStore(name);
  if (schema == nullptr) {
    throw std::logic_error(db_->schema().name + " has no store " + std::string(name));
  }
  return Store(*this, *schema);
}

// Shares the cache with begin and commit, so each distinct SQL text is prepared once per
// connection.
Statement Transaction::prepare(const std::string& sql) { return Statement(*db_, db_->cached(sql)); }

// Bypasses the statement cache; sqlite3_exec also accepts several semicolon-separated statements
// in one string.
void Transaction::exec(const char* sql) {
  int rc = sqlite3_exec(db_->db_, sql, nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) db_->fail(rc, "executing a statement");
}

}  // namespace mirel
