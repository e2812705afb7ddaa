// The reading-session database "mirel-stats", store "sessions" (keyed by
// `id`, index "byBook" on `bookHash`).
//
// Unlike the other accessors, a failed open is not remembered: the next
// operation tries to open the database again.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "core/storage/lazy_database.h"

namespace mirel {

class StatsStore {
 public:
  explicit StatsStore(const std::filesystem::path& dataDir);
  // Shares a connection that its owner opens lazily (see Storage); it
  // should be made with LazyDatabase::OnFailure::kRetry.
  explicit StatsStore(std::shared_ptr<LazyDatabase> db);

  // Writes or replaces a session. A session without positive `activeMs`
  // counted no reading and is not stored; returns whether it was.
  bool addSession(const nlohmann::json& session);
  std::vector<nlohmann::json> allSessions();
  std::vector<nlohmann::json> bookSessions(std::string_view bookHash);
  // Every session of the book, in one transaction; returns how many.
  std::size_t deleteBookSessions(std::string_view bookHash);
  void clear();

 private:
  std::shared_ptr<LazyDatabase> db_;
};

// Lower-case hex MD5 of bookHash|deviceId|startedAt|endedAt|source.
std::string readingSessionId(std::string_view bookHash, std::string_view deviceId,
                             std::int64_t startedAt, std::int64_t endedAt, std::string_view source);

// The reading day of a moment: floor((startedAt − offset minutes × 60,000 −
// rollover hour × 3,600,000) ÷ 86,400,000).
std::int64_t readingDayKey(std::int64_t startedAt, std::int64_t offsetMinutes,
                           std::int64_t rolloverHour);

}  // namespace mirel
