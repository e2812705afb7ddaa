// The translation cache: translations kept in the "mirel-translations"
// database (store "entries", index "byCreatedAt") and, per screen, the most
// recently used of them in memory.
//
// Texts and translations longer than MAX_CACHEABLE_TEXT UTF-16 code units
// are never cached. Old and surplus entries are evicted by `cleanup`, oldest
// first, until the limits hold.
#pragma once

#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/storage/lazy_database.h"
#include "core/translate/translation.h"

namespace mirel::translate {

inline constexpr std::size_t MAX_CACHEABLE_TEXT = 8000;
inline constexpr std::size_t MEMORY_CACHE_LIMIT = 2000;

struct CacheLimits {
  std::int64_t maxAgeMs = 7'776'000'000;  // 90 days
  std::size_t maxEntries = 100'000;
  std::int64_t maxBytes = 10'485'760;  // 10 MiB
};
inline constexpr CacheLimits DEFAULT_CACHE_LIMITS{};

struct CacheEntry {
  std::string key;
  std::string provider;
  std::string source;
  std::string target;
  std::string text;
  std::string translation;
  std::optional<std::string> detectedSource;
  std::int64_t bytes = 0;
  std::int64_t createdAt = 0;  // ms since the epoch
};

nlohmann::json toJson(const CacheEntry& entry);
std::optional<CacheEntry> cacheEntryFromJson(const nlohmann::json& record);

// provider + ":" + source + ":" + target + ":" + text
std::string translationCacheKey(std::string_view provider, std::string_view source,
                                std::string_view target, std::string_view text);

// UTF-16 code units of UTF-8 text.
std::size_t utf16Length(std::string_view utf8);
// (length of text + length of translation) × 2, in UTF-16 code units.
std::int64_t entryBytes(std::string_view text, std::string_view translation);

struct EvictionCandidate {
  std::string key;
  std::int64_t bytes = 0;
  std::int64_t createdAt = 0;
};

// Every entry older than maxAgeMs; then, while the rest exceed maxEntries or
// maxBytes, the oldest of the rest in creation order.
std::set<std::string> selectEvictions(std::vector<EvictionCandidate> candidates, std::int64_t now,
                                      const CacheLimits& limits);

// The database side. Opening while another holder keeps an older version
// fails with "Mirel translation cache upgrade blocked by another tab".
class TranslationCacheStore {
 public:
  explicit TranslationCacheStore(const std::filesystem::path& dataDir);

  std::optional<CacheEntry> get(const std::string& key);
  void put(const CacheEntry& entry);
  // At most `limit` entries created at or after now - maxAgeMs, newest first.
  std::vector<CacheEntry> recent(std::int64_t maxAgeMs, std::size_t limit, std::int64_t now);
  std::vector<EvictionCandidate> candidates();
  void removeMany(const std::set<std::string>& keys);

 private:
  LazyDatabase db_;
};

using Clock = std::function<std::int64_t()>;

// The per-screen cache: memory in least-recently-used order over the store.
class TranslationCache {
 public:
  TranslationCache(TranslationCacheStore& store, CacheLimits limits = DEFAULT_CACHE_LIMITS,
                   std::size_t memoryLimit = MEMORY_CACHE_LIMIT, Clock now = {});

  std::optional<CacheEntry> get(const std::string& key);
  void put(const CacheEntry& entry);
  // Loads the most recent entries into memory, then cleans up.
  void warm();
  void cleanup();

  std::size_t memorySize() const;

 private:
  void remember(const CacheEntry& entry);

  TranslationCacheStore& store_;
  CacheLimits limits_;
  std::size_t memoryLimit_;
  Clock now_;
  mutable std::mutex mutex_;
  std::list<CacheEntry> lru_;  // most recent at the back
  std::unordered_map<std::string, std::list<CacheEntry>::iterator> index_;
};

std::int64_t nowMs();

// Answers from the cache when it can and stores what the inner provider
// translates. Keys use the inner provider's id.
std::unique_ptr<TranslationProvider> createCachingProvider(
    std::unique_ptr<TranslationProvider> inner, TranslationCache& cache, Clock now = {});

}  // namespace mirel::translate
