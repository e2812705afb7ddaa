// The look-up history store: database "mirel-lookups", store "lookups"
// (key path `key`, no index).
//
// Every operation is one transaction, so recordLookup's read, merge and
// write cannot interleave with another call. An upgrade blocked by another
// holder fails with "Mirel lookups store upgrade blocked by another tab".
// `open` is called for each operation; give it a LazyDatabase that retries a
// failed open so that the next operation tries again.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "core/storage/database.h"
#include "core/vocab/lookup.h"

namespace mirel::vocab {

inline constexpr const char* kLookupsDatabase = "mirel-lookups";
inline constexpr const char* kLookupsStore = "lookups";

class LookupStore {
 public:
  explicit LookupStore(std::function<Database&()> open) : open_(std::move(open)) {}

  // The merged record as stored.
  LookupRecord recordLookup(const LookupInput& input, std::int64_t now);
  std::optional<LookupRecord> get(std::string_view key);
  // In key order (sortLookups gives the screen's order).
  std::vector<LookupRecord> allLookups();
  bool removeLookup(std::string_view key);
  void clear();

 private:
  std::function<Database&()> open_;
};

}  // namespace mirel::vocab
