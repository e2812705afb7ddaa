/*
 * Keeps translations in two layers. TranslationCacheStore reads and writes JSON records in the
 * database store. TranslationCache puts a bounded list, kept in least-recently-used order and
 * guarded by a mutex, in front of the store. CachingProvider wraps another provider: it answers
 * from the cache when the key (inner id, source, target, text) hits, and stores fresh results
 * otherwise. warm loads recent records into memory and then runs cleanup, which asks
 * selectEvictions which keys to drop by age, count and byte size, and removes them from both
 * layers.
 */
#include "core/translate/cache.h"

#include <algorithm>
#include <chrono>

#include "core/json_text.h"
#include "core/storage/database.h"
#include "core/storage/store.h"

namespace mirel::translate {
namespace {

using json = nlohmann::json;
constexpr const char* kDatabase = "mirel-translations";
constexpr const char* kStore = "entries";

const DatabaseSchema& schema() {
  const auto* found = findDatabaseSchema(kDatabase);
  if (!found) throw std::logic_error("the translation cache is missing from the catalogue");
  return *found;
}

class CachingProvider : public TranslationProvider {
 public:
  CachingProvider(std::unique_ptr<TranslationProvider> inner, TranslationCache& cache, Clock now)
      : inner_(std::move(inner)), cache_(cache), now_(now ? std::move(now) : Clock(nowMs)) {}
  std::string id() const override { return inner_->id(); }

  TranslationResult translate(const TranslationRequest& request) override {
    const auto key =
        translationCacheKey(inner_->id(), request.source, request.target, request.text);
    // The length check guards both the lookup and the store, so an over-long text bypasses the
    // cache and always reaches the inner provider.
    const bool cacheableText = utf16Length(request.text) <= MAX_CACHEABLE_TEXT;
    if (cacheableText) {
      // A hit returns the stored translation and detected source, with the third result field left
      // empty.
      if (auto hit = cache_.get(key)) return {hit->translation, hit->detectedSource, {}};
    }
    auto result = inner_->translate(request);
    // Empty translations and translations over the limit are not stored. For example, an 8000-unit
    // text whose translation is 8001 units is translated again on every call.
    if (cacheableText && !result.text.empty() && utf16Length(result.text) <= MAX_CACHEABLE_TEXT) {
      CacheEntry entry{
          key,          inner_->id(), request.source,        request.target,
          request.text, result.text,  result.detectedSource, entryBytes(request.text, result.text),
          now_()};
      cache_.put(entry);
    }
    return result;
  }

 private:
  std::unique_ptr<TranslationProvider> inner_;
  TranslationCache& cache_;
  Clock now_;
};

}  // namespace

std::int64_t nowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

json toJson(const CacheEntry& entry) {
  json out = {{"key", entry.key},       {"provider", entry.provider},
              {"source", entry.source}, {"target", entry.target},
              {"text", entry.text},     {"translation", entry.translation},
              {"bytes", entry.bytes},   {"createdAt", entry.createdAt}};
  // detectedSource is written only when present, and cacheEntryFromJson reads its absence back as
  // nullopt.
  if (entry.detectedSource) out["detectedSource"] = *entry.detectedSource;
  return out;
}

// Records without a string key and translation are rejected. Other missing string fields become
// empty, and missing numbers become 0.
std::optional<CacheEntry> cacheEntryFromJson(const json& record) {
  if (!record.is_object()) return std::nullopt;
  auto text = [&](const char* field) -> std::optional<std::string> {
    if (!record.contains(field) || !record[field].is_string()) return std::nullopt;
    return record[field].get<std::string>();
  };
  CacheEntry entry;
  auto key = text("key");
  auto translation = text("translation");
  if (!key || !translation) return std::nullopt;
  entry.key = *key;
  entry.translation = *translation;
  entry.provider = text("provider").value_or("");
  entry.source = text("source").value_or("");
  entry.target = text("target").value_or("");
  entry.text = text("text").value_or("");
  entry.detectedSource = text("detectedSource");
  entry.bytes = record.value("bytes", std::int64_t{0});
  entry.createdAt = record.value("createdAt", std::int64_t{0});
  return entry;
}

std::string translationCacheKey(std::string_view provider, std::string_view source,
                                std::string_view target, std::string_view text) {
  std::string key;
  key.reserve(provider.size() + source.size() + target.size() + text.size() + 3);
  key.append(provider).append(":").append(source).append(":").append(target).append(":").append(
      text);
  return key;
}

std::size_t utf16Length(std::string_view utf8) {
  std::size_t units = 0;
  // Only lead bytes are counted. A lead byte of 0xF0 or above starts a four-byte sequence, which
  // needs a UTF-16 surrogate pair. For example, "a€😀" gives 1 + 1 + 2 = 4.
  for (unsigned char c : utf8) {
    if ((c & 0xC0) == 0x80) continue;  // continuation byte
    units += c >= 0xF0 ? 2 : 1;
  }
  return units;
}

std::int64_t entryBytes(std::string_view text, std::string_view translation) {
  // Two bytes per UTF-16 unit, so "hello" with "Hallo" gives (5 + 5) × 2 = 20.
  return static_cast<std::int64_t>(utf16Length(text) + utf16Length(translation)) * 2;
}

std::set<std::string> selectEvictions(std::vector<EvictionCandidate> candidates, std::int64_t now,
                                      const CacheLimits& limits) {
  std::set<std::string> evicted;
  std::vector<EvictionCandidate> rest;
  std::int64_t bytes = 0;
  for (auto& candidate : candidates) {
    // The comparison is strictly greater, so an entry exactly maxAgeMs old is kept and counted
    // toward the limits.
    if (now - candidate.createdAt > limits.maxAgeMs) {
      evicted.insert(std::move(candidate.key));
    } else {
      bytes += candidate.bytes;
      rest.push_back(std::move(candidate));
    }
  }
  // When the survivors already fit, sorting is skipped.
  if (rest.size() <= limits.maxEntries && bytes <= limits.maxBytes) return evicted;
  // stable_sort keeps the input order among equal timestamps, so ties are evicted in the order the
  // store returned them.
  std::stable_sort(rest.begin(), rest.end(),
                   [](const auto& a, const auto& b) { return a.createdAt < b.createdAt; });
  std::size_t remaining = rest.size();
  for (auto& candidate : rest) {
    // Each eviction lowers both the count and the byte total. With maxEntries 10, maxBytes 25 and
    // three 10-byte entries, bytes start at 30, and dropping the oldest gives 20, where the loop
    // stops.
    if (remaining <= limits.maxEntries && bytes <= limits.maxBytes) break;
    bytes -= candidate.bytes;
    --remaining;
    evicted.insert(std::move(candidate.key));
  }
  return evicted;
}

TranslationCacheStore::TranslationCacheStore(const std::filesystem::path& dataDir)
    : db_(dataDir, schema(), LazyDatabase::OnFailure::kRetry) {}

std::optional<CacheEntry> TranslationCacheStore::get(const std::string& key) {
  auto record = db_.get().read([&](Transaction& txn) { return txn.store(kStore).get(key); });
  if (!record) return std::nullopt;
  return cacheEntryFromJson(*record);
}

void TranslationCacheStore::put(const CacheEntry& entry) {
  db_.get().write([&](Transaction& txn) { txn.store(kStore).put(toJson(entry)); });
}

std::vector<CacheEntry> TranslationCacheStore::recent(std::int64_t maxAgeMs, std::size_t limit,
                                                      std::int64_t now) {
  return db_.get().read([&](Transaction& txn) {
    // Assumes the schema declares the store and its byCreatedAt index. The query is built from
    // their table and column names, keeps rows at or after now - maxAgeMs, and returns them newest
    // first.
    const auto& store = *txn.database().schema().findStore(kStore);
    const auto& index = *store.findIndex("byCreatedAt");
    const auto column = indexColumnName(index);
    auto stmt = txn.prepare("SELECT value FROM \"" + storeTableName(store) + "\" WHERE \"" +
                            column + "\" >= ? ORDER BY \"" + column + "\" DESC LIMIT ?");
    stmt.bindInt(1, now - maxAgeMs).bindInt(2, static_cast<std::int64_t>(limit));
    std::vector<CacheEntry> out;
    while (stmt.step()) {
      // Rows that do not form an entry are skipped instead of failing the whole read.
      auto record = parseJsonLimited(stmt.text(0));
      if (auto entry = cacheEntryFromJson(record)) out.push_back(std::move(*entry));
    }
    return out;
  });
}

std::vector<EvictionCandidate> TranslationCacheStore::candidates() {
  return db_.get().read([&](Transaction& txn) {
    std::vector<EvictionCandidate> out;
    for (const auto& record : txn.store(kStore).getAll()) {
      // Records without a string key cannot be removed by key, so they are never candidates.
      if (!record.is_object() || !record.contains("key") || !record["key"].is_string()) continue;
      out.push_back({record["key"].get<std::string>(), record.value("bytes", std::int64_t{0}),
                     record.value("createdAt", std::int64_t{0})});
    }
    return out;
  });
}

void TranslationCacheStore::removeMany(const std::set<std::string>& keys) {
  // Nothing to evict means no write transaction is opened.
  if (keys.empty()) return;
  db_.get().write([&](Transaction& txn) {
    auto store = txn.store(kStore);
    for (const auto& key : keys) store.remove(key);
  });
}

TranslationCache::TranslationCache(TranslationCacheStore& store, CacheLimits limits,
                                   std::size_t memoryLimit, Clock now)
    : store_(store),
      limits_(limits),
      memoryLimit_(memoryLimit),
      now_(now ? std::move(now) : Clock(nowMs)) {}

// Inserts the entry at the back as the most recent, first removing any older copy under the same
// key, and trims from the front. With a memory limit of 0, the entry is dropped at once.
void TranslationCache::remember(const CacheEntry& entry) {
  std::lock_guard lock(mutex_);
  if (auto found = index_.find(entry.key); found != index_.end()) {
    lru_.erase(found->second);
    index_.erase(found);
  }
  lru_.push_back(entry);
  // The index keeps list iterators, which stay valid across splice and across erasing other nodes.
  index_[entry.key] = std::prev(lru_.end());
  while (lru_.size() > memoryLimit_) {
    index_.erase(lru_.front().key);
    lru_.pop_front();
  }
}

std::optional<CacheEntry> TranslationCache::get(const std::string& key) {
  {
    std::lock_guard lock(mutex_);
    if (auto found = index_.find(key); found != index_.end()) {
      // splice moves the node to the back without invalidating the iterator held in index_.
      lru_.splice(lru_.end(), lru_, found->second);
      return *found->second;
    }
  }
  // The store is read without the mutex held. Two concurrent misses may both load the same key,
  // and remember then replaces the duplicate.
  auto entry = store_.get(key);
  if (entry) remember(*entry);
  return entry;
}

void TranslationCache::put(const CacheEntry& entry) {
  // Memory is updated before the store, so this screen sees the entry even while the database
  // write is running.
  remember(entry);
  store_.put(entry);
}

void TranslationCache::warm() {
  // recent returns entries newest first, so they are walked backwards and the newest ends up at
  // the back as the most recently used. Only memoryLimit_ entries are loaded.
  auto entries = store_.recent(limits_.maxAgeMs, memoryLimit_, now_());
  for (auto it = entries.rbegin(); it != entries.rend(); ++it) remember(*it);
  cleanup();
}

void TranslationCache::cleanup() {
  // Evictions are decided from the store's records, removed there outside the mutex, and then the
  // same keys are dropped from memory.
  auto evicted = selectEvictions(store_.candidates(), now_(), limits_);
  store_.removeMany(evicted);
  std::lock_guard lock(mutex_);
  for (const auto& key : evicted) {
    if (auto found = index_.find(key); found != index_.end()) {
      lru_.erase(found->second);
      index_.erase(found);
    }
  }
}

std::size_t TranslationCache::memorySize() const {
  std::lock_guard lock(mutex_);
  return lru_.size();
}

std::unique_ptr<TranslationProvider> createCachingProvider(
    std::unique_ptr<TranslationProvider> inner, TranslationCache& cache, Clock now) {
  return std::make_unique<CachingProvider>(std::move(inner), cache, std::move(now));
}

}  // namespace mirel::translate
