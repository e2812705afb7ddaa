/*
 * Implements Store as SQL over the transaction's statements, one table per store named by its
 * schema, with key, value text, one column per index and, for binary stores, a blob column. A put
 * serializes the record to JSON text, pulls out each indexed field and the hash field, and upserts
 * them together. Reads parse the stored text through parseJsonLimited and raise record_damaged
 * when it fails. Key ranges become an SQL fragment from rangeClause plus bindings from bindRange,
 * and the two must agree on the order of parameters.
 */
#include "core/storage/store.h"

#include <stdexcept>

#include "core/error.h"
#include "core/json_text.h"
#include "core/storage/database.h"

namespace mirel {
namespace {

// Store and index names are spliced into the SQL as identifiers rather than bound, because SQL
// parameters can only stand for values.
std::string quoted(const std::string& identifier) { return "\"" + identifier + "\""; }

// Binds an indexable value: texts and numbers; anything else leaves the
// record out of the index.
void bindIndexValue(Statement& stmt, int param, const nlohmann::json* value) {
  // A missing field binds NULL. The equality test in getAllByIndex never matches NULL, so the
  // record drops out of that index.
  if (value == nullptr) {
    stmt.bindNull(param);
  } else if (value->is_string()) {
    stmt.bindText(param, value->get_ref<const std::string&>());
  } else if (value->is_number_integer() || value->is_number_unsigned()) {
    // Signed and unsigned integers are both stored as 64-bit signed values.
    stmt.bindInt(param, value->get<std::int64_t>());
  } else if (value->is_number_float()) {
    stmt.bindDouble(param, value->get<double>());
  } else {
    // Booleans, null, arrays and objects also bind NULL, so only texts and numbers are indexed.
    stmt.bindNull(param);
  }
}

// The returned pointer points into `record` and is valid only as long as it is. A record that is
// not an object, such as an array or number, has no fields.
const nlohmann::json* field(const nlohmann::json& record, const std::string& name) {
  if (!record.is_object()) return nullptr;
  auto found = record.find(name);
  return found == record.end() ? nullptr : &*found;
}

// `store` is used only to name the store in the error message.
nlohmann::json parseRecord(std::string_view text, const std::string& store) {
  auto value = parseJsonLimited(text);
  if (value.is_discarded()) throw Error("record_damaged", "a record of " + store + " is damaged");
  return value;
}

// Appends " WHERE …" for a range and binds nothing; returns the number of
// parameters used (bound afterwards in order).
std::string rangeClause(const KeyRange& range) {
  // Each bound adds its own AND term. The WHERE 1 prefix lets either term stand first, so a lower
  // "a" open with no upper gives " WHERE 1 AND key > ?". With no bounds it returns an empty
  // string, which selects the whole table.
  std::string sql;
  if (range.lower) sql += std::string(" AND key ") + (range.lowerOpen ? ">" : ">=") + " ?";
  if (range.upper) sql += std::string(" AND key ") + (range.upperOpen ? "<" : "<=") + " ?";
  return sql.empty() ? sql : " WHERE 1" + sql;
}

// Binds in the same order rangeClause appends its terms, starting at 1, so an upper-only range
// binds its upper bound as parameter 1.
void bindRange(Statement& stmt, const KeyRange& range) {
  int param = 1;
  if (range.lower) stmt.bindBlob(param++, *range.lower);
  if (range.upper) stmt.bindBlob(param++, *range.upper);
}

}  // namespace

// Both bounds are the same key and both are closed, so the range holds that one key alone.
KeyRange KeyRange::only(std::string key) { return {key, key, false, false}; }

KeyRange KeyRange::bound(std::string lower, std::string upper, bool lowerOpen, bool upperOpen) {
  return {std::move(lower), std::move(upper), lowerOpen, upperOpen};
}

// For prefix "ab" the range is "ab" through "ab" followed by U+FFFF, both included, compared
// byte-wise against the blob keys.
KeyRange KeyRange::prefix(const std::string& prefix) {
  return {prefix, prefix + std::string(kMaxCharUtf8), false, false};
}

std::string storeTableName(const StoreSchema& store) { return store.name; }
// An index "title" gets the column ix_title and, in store "books", the object books__title.
std::string indexColumnName(const IndexSchema& index) { return "ix_" + index.name; }
std::string indexObjectName(const StoreSchema& store, const IndexSchema& index) {
  return store.name + "__" + index.name;
}
std::string blobIndexObjectName(const StoreSchema& store) { return store.name + "__blob"; }

std::optional<nlohmann::json> Store::get(std::string_view key) {
  // The key is bound as a blob so it compares byte-wise. Being the primary key, it matches at most
  // one row.
  auto stmt = txn_->prepare("SELECT value FROM " + quoted(schema_->name) + " WHERE key = ?");
  stmt.bindBlob(1, key);
  if (!stmt.step()) return std::nullopt;
  return parseRecord(stmt.text(0), schema_->name);
}

std::string Store::put(const nlohmann::json& record) {
  // Calling this overload on an explicit-key store is a programming error, so it raises
  // std::logic_error rather than Error.
  if (schema_->keyPath.empty()) {
    throw std::logic_error(schema_->name + " takes explicit keys");
  }
  const nlohmann::json* key = field(record, schema_->keyPath);
  if (key == nullptr || !key->is_string()) {
    throw Error(kInvalidArgument,
                "a record of " + schema_->name + " needs a text `" + schema_->keyPath + "`");
  }
  // `text` refers into `record`. It is copied into the returned string before `record` can go
  // away.
  const std::string& text = key->get_ref<const std::string&>();
  write(text, record);
  return text;
}

void Store::put(std::string_view key, const nlohmann::json& record) {
  if (!schema_->keyPath.empty()) {
    throw std::logic_error(schema_->name + " takes its key from `" + schema_->keyPath + "`");
  }
  write(key, record);
}

void Store::write(std::string_view key, const nlohmann::json& record) {
  // What could not be read back must not be stored.
  if (jsonDepth(record) > kMaxJsonDepth) {
    throw Error(kInvalidArgument, "a record of " + schema().name + " nests deeper than " +
                                      std::to_string(kMaxJsonDepth) + " levels");
  }
  // An upsert rather than INSERT OR REPLACE: a unique index that another
  // record already holds must fail the put, not delete that record.
  std::string columns = "key, value";
  // Parameter 1 is the key and 2 the text, indexes follow from 3 in schema order, and the blob
  // hash comes last. With two indexes and a binary store, that gives ?3, ?4 and ?5 for the hash.
  std::string values = "?1, ?2";
  std::string updates = "value = excluded.value";
  int param = 3;
  for (const auto& index : schema_->indexes) {
    const std::string column = quoted(indexColumnName(index));
    columns += ", " + column;
    values += ", ?" + std::to_string(param++);
    updates += ", " + column + " = excluded." + column;
  }
  if (schema_->binary) {
    columns += ", blob";
    values += ", ?" + std::to_string(param++);
    updates += ", blob = excluded.blob";
  }
  auto stmt = txn_->prepare("INSERT INTO " + quoted(schema_->name) + " (" + columns + ") VALUES (" +
                            values + ") ON CONFLICT(key) DO UPDATE SET " + updates);
  const std::string text = record.dump();
  stmt.bindBlob(1, key).bindText(2, text);
  // Restarts at 3 so the bindings line up with the numbering built into the SQL above.
  param = 3;
  for (const auto& index : schema_->indexes)
    bindIndexValue(stmt, param++, field(record, index.keyPath));
  // A record without the hash field binds NULL in the blob column, so refersToBlob cannot find it.
  if (schema_->binary) bindIndexValue(stmt, param++, field(record, kBlobHashField));
  stmt.run();
}

bool Store::remove(std::string_view key) {
  auto stmt = txn_->prepare("DELETE FROM " + quoted(schema_->name) + " WHERE key = ?");
  stmt.bindBlob(1, key);
  // Reports whether run counted any affected row, that is, whether the key existed.
  return stmt.run() > 0;
}

std::size_t Store::removeRange(const KeyRange& range) {
  // An empty range gives no WHERE clause and deletes every row, like clear.
  auto stmt = txn_->prepare("DELETE FROM " + quoted(schema_->name) + rangeClause(range));
  bindRange(stmt, range);
  return static_cast<std::size_t>(stmt.run());
}

void Store::clear() { txn_->prepare("DELETE FROM " + quoted(schema_->name)).run(); }

std::vector<nlohmann::json> Store::getAll(const KeyRange& range) {
  auto stmt = txn_->prepare("SELECT value FROM " + quoted(schema_->name) + rangeClause(range) +
                            " ORDER BY key");
  bindRange(stmt, range);
  std::vector<nlohmann::json> out;
  while (stmt.step()) out.push_back(parseRecord(stmt.text(0), schema_->name));
  return out;
}

std::vector<std::string> Store::getAllKeys(const KeyRange& range) {
  auto stmt = txn_->prepare("SELECT key FROM " + quoted(schema_->name) + rangeClause(range) +
                            " ORDER BY key");
  bindRange(stmt, range);
  std::vector<std::string> out;
  while (stmt.step()) out.emplace_back(stmt.blob(0));
  return out;
}

std::size_t Store::count() {
  auto stmt = txn_->prepare("SELECT count(*) FROM " + quoted(schema_->name));
  // count(*) always yields exactly one row, so the result of step is not checked.
  stmt.step();
  return static_cast<std::size_t>(stmt.integer(0));
}

const IndexSchema& Store::requireIndex(std::string_view index) const {
  const IndexSchema* schema = schema_->findIndex(index);
  if (schema == nullptr)
    throw std::logic_error(schema_->name + " has no index " + std::string(index));
  return *schema;
}

std::vector<nlohmann::json> Store::getAllByIndex(std::string_view index,
                                                 const nlohmann::json& value) {
  const IndexSchema& schema = requireIndex(index);
  auto stmt = txn_->prepare("SELECT value FROM " + quoted(schema_->name) + " WHERE " +
                            quoted(indexColumnName(schema)) + " = ? ORDER BY key");
  // The query value goes through the same conversion as write. A value that is not a text or
  // number binds NULL, matches nothing, and the result is empty.
  bindIndexValue(stmt, 1, &value);
  std::vector<nlohmann::json> out;
  while (stmt.step()) out.push_back(parseRecord(stmt.text(0), schema_->name));
  return out;
}

std::vector<std::string> Store::getAllKeysByIndex(std::string_view index,
                                                  const nlohmann::json& value) {
  const IndexSchema& schema = requireIndex(index);
  auto stmt = txn_->prepare("SELECT key FROM " + quoted(schema_->name) + " WHERE " +
                            quoted(indexColumnName(schema)) + " = ? ORDER BY key");
  bindIndexValue(stmt, 1, &value);
  std::vector<std::string> out;
  while (stmt.step()) out.emplace_back(stmt.blob(0));
  return out;
}

bool Store::refersToBlob(std::string_view hash) {
  // Non-binary stores have no blob column, so this returns false without querying.
  if (!schema_->binary) return false;
  auto stmt = txn_->prepare("SELECT 1 FROM " + quoted(schema_->name) + " WHERE blob = ? LIMIT 1");
  stmt.bindText(1, hash);
  // LIMIT 1 lets the query stop at the first referring row.
  return stmt.step();
}

}  // namespace mirel
