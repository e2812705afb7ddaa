/*
 * Stores reading sessions in the stats database and derives the two keys they are filed by: a
 * content-based session id and a day number. Each operation goes through the shared lazy
 * connection, which opens the database on first use. Deleting a book's sessions looks up the keys
 * and removes them within one write transaction.
 */
#include "core/storage/stats_store.h"

#include "core/storage/hash.h"
#include "core/storage/store.h"

namespace mirel {
namespace {

constexpr const char* kSessions = "sessions";
constexpr const char* kByBook = "byBook";
constexpr std::int64_t kDayMs = 86400000;

}  // namespace

StatsStore::StatsStore(const std::filesystem::path& dataDir)
    : StatsStore(std::make_shared<LazyDatabase>(dataDir, *findDatabaseSchema(kStatsDatabase),
                                                LazyDatabase::OnFailure::kRetry)) {}

StatsStore::StatsStore(std::shared_ptr<LazyDatabase> db) : db_(std::move(db)) {}

bool StatsStore::addSession(const nlohmann::json& session) {
  // find is only valid on an object, so a non-object gets end() and is rejected. An activeMs that
  // is zero, negative or not a number is also rejected, and the database is never touched.
  auto active = session.is_object() ? session.find("activeMs") : session.end();
  if (!session.is_object() || active == session.end() || !active->is_number() ||
      active->get<double>() <= 0) {
    return false;
  }
  // The store keys rows by the session's id, so putting the same id again replaces the row.
  db_->get().write([&](Transaction& txn) { txn.store(kSessions).put(session); });
  return true;
}

std::vector<nlohmann::json> StatsStore::allSessions() {
  return db_->get().read([](Transaction& txn) { return txn.store(kSessions).getAll(); });
}

std::vector<nlohmann::json> StatsStore::bookSessions(std::string_view bookHash) {
  return db_->get().read([&](Transaction& txn) {
    return txn.store(kSessions).getAllByIndex(kByBook, std::string(bookHash));
  });
}

std::size_t StatsStore::deleteBookSessions(std::string_view bookHash) {
  return db_->get().write([&](Transaction& txn) {
    auto sessions = txn.store(kSessions);
    auto keys = sessions.getAllKeysByIndex(kByBook, std::string(bookHash));
    for (const auto& key : keys) sessions.remove(key);
    return keys.size();
  });
}

void StatsStore::clear() {
  db_->get().write([](Transaction& txn) { txn.store(kSessions).clear(); });
}

std::string readingSessionId(std::string_view bookHash, std::string_view deviceId,
                             std::int64_t startedAt, std::int64_t endedAt,
                             std::string_view source) {
  // The fields are joined with "|" in a fixed order, so the same session always hashes to the same
  // id.
  std::string text;
  text.append(bookHash).append("|").append(deviceId).append("|");
  text.append(std::to_string(startedAt)).append("|").append(std::to_string(endedAt)).append("|");
  text.append(source);
  return md5Hex(text);
}

std::int64_t readingDayKey(std::int64_t startedAt, std::int64_t offsetMinutes,
                           std::int64_t rolloverHour) {
  std::int64_t shifted = startedAt - offsetMinutes * 60000 - rolloverHour * 3600000;
  std::int64_t day = shifted / kDayMs;
  // Division truncates toward zero. For example, a shifted value of −3,600,000 gives 0 with a
  // remainder, so it steps down to −1, the day before day 0.
  if (shifted % kDayMs != 0 && shifted < 0) --day;  // floor, not truncation
  return day;
}

}  // namespace mirel
