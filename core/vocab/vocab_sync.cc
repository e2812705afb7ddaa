/*
 * Keeps the local vocabulary store and the sync replica's "vocab" rows in step, in both
 * directions. collect() compares each stored record with its replica row by canonical field text
 * and sends only records whose row is missing, tombstoned or different. It then tombstones live
 * rows that no stored record produced. apply() turns pulled rows back into records and writes or
 * removes them in the store. The unapplied_ set links the two: a pulled row whose local write
 * failed is kept out of collect's tombstoning until a later apply stores it.
 */
#include "core/vocab/vocab_sync.h"

#include <cmath>

#include "core/storage/hash.h"

namespace mirel::vocab {

using nlohmann::json;

namespace {

// 2^53: beyond it a double no longer holds every integer.
constexpr double kMaxSafeInteger = 9007199254740992.0;

// Rebuilds the value recursively so each integer has one form. A finite, integral double within
// ±2^53 becomes an int64, so 5.0 dumps as "5" while 5.5 stays "5.5". Unsigned numbers become
// signed. Object keys go into a json object, which dumps them sorted, so key order never changes
// the text.
json canonical(const json& value) {
  if (value.is_number_float()) {
    const double d = value.get<double>();
    // The isfinite check comes first because casting infinity or NaN to an integer is undefined.
    if (std::isfinite(d) && std::trunc(d) == d && std::fabs(d) <= kMaxSafeInteger) {
      return static_cast<std::int64_t>(d);
    }
    return value;
  }
  if (value.is_number_unsigned()) return static_cast<std::int64_t>(value.get<std::uint64_t>());
  if (value.is_array()) {
    json out = json::array();
    for (const auto& v : value) out.push_back(canonical(v));
    return out;
  }
  if (value.is_object()) {
    json out = json::object();
    for (auto it = value.begin(); it != value.end(); ++it) out[it.key()] = canonical(it.value());
    return out;
  }
  return value;
}

// Returns a pointer into row at fields[name].v, or null when any level is missing or "fields" or
// the field is not an object. A present "v" holding null still gives a non-null pointer.
const json* fieldValue(const json& row, const char* name) {
  auto fields = row.find("fields");
  if (fields == row.end() || !fields->is_object()) return nullptr;
  auto field = fields->find(name);
  if (field == fields->end() || !field->is_object()) return nullptr;
  auto v = field->find("v");
  return v == field->end() ? nullptr : &*v;
}

// A missing, non-string or empty value all give nullopt, so callers treat an empty lang or lemma
// as absent.
std::optional<std::string> nonEmptyText(const json* value) {
  if (!value || !value->is_string()) return std::nullopt;
  std::string text = value->get<std::string>();
  if (text.empty()) return std::nullopt;
  return text;
}

// The engine sets these fields in this order. state travels as its name text, and createdAt as the
// stored number.
SyncFields fieldsOf(const VocabRecord& r) {
  return {{"lang", r.targetLang},
          {"lemma", r.lemmaKey},
          {"surface", r.displaySurface},
          {"state", stateName(r.state)},
          {"createdAt", r.createdAt}};
}

// Fields present in the row but not in fields are ignored. A missing field counts as a difference,
// so collect rewrites the row.
bool sameFields(const json& row, const SyncFields& fields) {
  for (const auto& [name, value] : fields) {
    const json* current = fieldValue(row, name.c_str());
    if (!current || canonicalJsonText(*current) != canonicalJsonText(value)) return false;
  }
  return true;
}

// The record a pulled row stands for; nothing when the row is unusable.
std::optional<VocabRecord> recordOfRow(const json& row, std::int64_t now) {
  auto lang = nonEmptyText(fieldValue(row, "lang"));
  auto lemma = nonEmptyText(fieldValue(row, "lemma"));
  const json* stateValue = fieldValue(row, "state");
  if (!lang || !lemma || !stateValue || !stateValue->is_string()) return std::nullopt;
  auto state = parseVocabState(stateValue->get<std::string>());
  // A row in state kNew never makes a record. collect therefore also treats such a row as never
  // having existed here.
  if (!state || *state == VocabState::kNew) return std::nullopt;
  VocabRecord r;
  r.targetLang = *lang;
  r.lemmaKey = *lemma;
  r.key = vocabRecordKey(r.targetLang, r.lemmaKey);
  const json* surface = fieldValue(row, "surface");
  // A missing or non-string surface falls back to the lemma. An empty string is kept.
  r.displaySurface = surface && surface->is_string() ? surface->get<std::string>() : r.lemmaKey;
  r.state = *state;
  const json* created = fieldValue(row, "createdAt");
  r.createdAt = now;
  // A float time is truncated, so 5.9 becomes 5. A missing or non-numeric time takes the local
  // clock.
  if (created && created->is_number()) {
    r.createdAt = created->is_number_float() ? static_cast<std::int64_t>(created->get<double>())
                                             : created->get<std::int64_t>();
  }
  r.updatedAt = now;
  return r;
}

std::string rowId(const json& row) {
  auto id = row.find("replicaId");
  return id != row.end() && id->is_string() ? id->get<std::string>() : std::string();
}

bool isKind(const json& row, std::string_view kind) {
  auto k = row.find("kind");
  return k != row.end() && k->is_string() && k->get<std::string>() == kind;
}

}  // namespace

// A row is a tombstone only when deletedAt is a string and no field's stamp t is greater. An equal
// stamp still counts as deleted, and non-string stamps are ignored. For example, with deletedAt
// "3" and a field at "2" the row is deleted; adding a field at "4" revives it.
bool isDeletedRow(const json& row) {
  auto deleted = row.find("deletedAt");
  if (deleted == row.end() || !deleted->is_string()) return false;
  const std::string& at = deleted->get_ref<const std::string&>();
  auto fields = row.find("fields");
  if (fields != row.end() && fields->is_object()) {
    for (const auto& field : *fields) {
      auto t = field.find("t");
      if (t != field.end() && t->is_string() && t->get<std::string>() > at) return false;
    }
  }
  return true;
}

std::string canonicalJsonText(const json& value) { return canonical(value).dump(); }

// The NUL separators keep the boundary between parts unambiguous, so ("ab","c") and ("a","bc")
// hash different texts.
std::string vocabReplicaId(std::string_view targetLang, std::string_view lemmaKey) {
  std::string text = "vocab";
  text.push_back('\0');
  text.append(targetLang);
  text.push_back('\0');
  text.append(lemmaKey);
  return sha256Hex(text);
}

// Only references are held, so the engine, replica and store must outlive the service.
VocabSyncService::VocabSyncService(SyncRowWriter& engine, SyncRowReader& replica, VocabStore& store,
                                   ReplicaIdFn replicaId, ClockFn now)
    : engine_(engine),
      replica_(replica),
      store_(store),
      replicaId_(std::move(replicaId)),
      now_(std::move(now)) {}

CollectReport VocabSyncService::collect() {
  CollectReport report;
  const std::vector<VocabRecord> records = store_.loadAll();
  std::set<std::string> produced;
  for (const auto& record : records) {
    auto id = replicaId_(record);
    // Records handled before the failure have already been sent. Returning here skips only the
    // tombstone pass.
    if (!id) {
      report.stoppedEarly = true;
      return report;
    }
    produced.insert(*id);
    const SyncFields fields = fieldsOf(record);
    auto row = replica_.getRow(kVocabSyncKind, *id);
    // A tombstoned row is updated even when its fields match, because the update revives it.
    if (row && !isDeletedRow(*row) && sameFields(*row, fields)) continue;
    engine_.update(kVocabSyncKind, *id, fields);
    ++report.updated;
  }
  if (records.empty()) return report;
  // The clock is read once. Here recordOfRow only decides whether a row is usable, so its time
  // values are never stored.
  const std::int64_t now = now_();
  for (const auto& row : replica_.rowsOfKind(kVocabSyncKind)) {
    const std::string id = rowId(row);
    if (id.empty() || produced.count(id) || isDeletedRow(row)) continue;
    // A row that could not make a record never reached the store through apply, so its absence
    // here says nothing about a local removal.
    if (!recordOfRow(row, now) || unapplied_.count(id)) continue;
    engine_.remove(kVocabSyncKind, id);
    ++report.tombstoned;
  }
  return report;
}

ApplyReport VocabSyncService::apply(const std::vector<json>& rows) {
  ApplyReport report;
  for (const auto& row : rows) {
    if (!row.is_object() || !isKind(row, kVocabSyncKind)) continue;
    // The clock is read again for each row, so records of one call may carry different updatedAt
    // values.
    auto record = recordOfRow(row, now_());
    if (!record) {
      ++report.skipped;
      continue;
    }
    const std::string id = rowId(row);
    try {
      if (isDeletedRow(row)) {
        store_.remove(record->key);
        ++report.removed;
      } else {
        store_.put(*record);
        // A successful write clears an earlier failure, which lets collect tombstone the word
        // again later.
        unapplied_.erase(id);
        ++report.written;
      }
    } catch (...) {
      // One word that cannot be stored must not stop the others.
      if (!isDeletedRow(row)) unapplied_.insert(id);
      ++report.failed;
    }
  }
  return report;
}

}  // namespace mirel::vocab
