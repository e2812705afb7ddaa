/*
 * Tests eviction selection on plain candidates, the caching provider's length limits and database
 * read-back, and warming from a database holding one expired record.
 */
#include "core/translate/cache.h"

#include <gtest/gtest.h>

#include "core/storage/test_util.h"

namespace mirel::translate {
namespace {

// A fake provider that counts its calls. Its id matches the one used to build the key looked up at
// the end.
class CountingProvider : public TranslationProvider {
 public:
  explicit CountingProvider(std::string answer) : answer_(std::move(answer)) {}
  std::string id() const override { return "google-free"; }
  TranslationResult translate(const TranslationRequest&) override {
    ++calls;
    return {answer_, "de", {}};
  }
  int calls = 0;

 private:
  std::string answer_;
};

TEST(SelectEvictions, DropsOldEntriesThenTheOldestOfTheRest) {
  constexpr std::int64_t kDay = 86'400'000;
  const std::int64_t now = 1000 * kDay;
  std::vector<EvictionCandidate> candidates;
  // 100,001 fresh 10-byte entries are one over maxEntries. Their 1,000,010 bytes stay under 10
  // MiB. So after "ancient" goes for age, only k0, the oldest by createdAt, is evicted.
  for (int i = 0; i < 100'001; ++i) {
    candidates.push_back({"k" + std::to_string(i), 10, now - kDay + i});
  }
  candidates.push_back({"ancient", 10, now - 91 * kDay});
  const auto evicted = selectEvictions(candidates, now, DEFAULT_CACHE_LIMITS);
  EXPECT_EQ(evicted, (std::set<std::string>{"ancient", "k0"}));

  // Three 10-byte entries total 30, over maxBytes 25. Dropping "a" leaves 20.
  CacheLimits small{DEFAULT_CACHE_LIMITS.maxAgeMs, 10, 25};
  EXPECT_EQ(
      selectEvictions({{"a", 10, now - 3}, {"b", 10, now - 2}, {"c", 10, now - 1}}, now, small),
      (std::set<std::string>{"a"}));
}

TEST(TranslationCacheTest, CachesOnlyTextsThatFitAndReadsBackFromDisk) {
  testing::TempDir dir;
  TranslationCacheStore store(dir.path());
  // A memory limit of 2 and a fixed clock of 5000, so createdAt can be checked at the end.
  TranslationCache cache(store, DEFAULT_CACHE_LIMITS, 2, [] { return std::int64_t{5000}; });
  auto inner = std::make_unique<CountingProvider>("Hallo");
  auto* counter = inner.get();
  auto provider = createCachingProvider(std::move(inner), cache, [] { return std::int64_t{5000}; });

  TranslationRequest hello{"hello", "auto", "de", nullptr};
  EXPECT_EQ(provider->translate(hello).text, "Hallo");
  auto again = provider->translate(hello);
  EXPECT_EQ(again.text, "Hallo");
  EXPECT_EQ(again.detectedSource, "de");
  EXPECT_EQ(counter->calls, 1);

  // 8001 units is over the limit, so both calls reach the provider: 1 + 2 = 3 calls.
  TranslationRequest tooLong{std::string(8001, 'a'), "auto", "de", nullptr};
  provider->translate(tooLong);
  provider->translate(tooLong);
  EXPECT_EQ(counter->calls, 3);

  // 8000 units fit, but not with a translation longer than that.
  auto longAnswer = std::make_unique<CountingProvider>(std::string(8001, 'b'));
  auto* longCounter = longAnswer.get();
  // No clock is passed, so this provider stamps entries with nowMs.
  auto longProvider = createCachingProvider(std::move(longAnswer), cache);
  TranslationRequest fits{std::string(8000, 'a'), "auto", "de", nullptr};
  longProvider->translate(fits);
  longProvider->translate(fits);
  EXPECT_EQ(longCounter->calls, 2);

  // Another screen's cache finds the entry in the database.
  TranslationCache other(store);
  auto entry = other.get(translationCacheKey("google-free", "auto", "de", "hello"));
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->bytes, (5 + 5) * 2);
  EXPECT_EQ(entry->createdAt, 5000);
}

TEST(TranslationCacheTest, CountsUtf16UnitsAndKeepsTheNewestInMemory) {
  EXPECT_EQ(utf16Length("a€😀"), 4u);  // 1 + 1 + 2
  testing::TempDir dir;
  TranslationCacheStore store(dir.path());
  const std::int64_t now = 10'000'000'000;
  for (int i = 0; i < 5; ++i) {
    // Five fresh entries and one about 93 days old. recent skips the old one, and a memory limit
    // of 3 keeps the three newest.
    store.put({"k" + std::to_string(i), "p", "auto", "de", "t", "u", std::nullopt, 4, now - 5 + i});
  }
  store.put({"old", "p", "auto", "de", "t", "u", std::nullopt, 4, now - 8'000'000'000});
  TranslationCache cache(store, DEFAULT_CACHE_LIMITS, 3, [&] { return now; });
  cache.warm();
  EXPECT_EQ(cache.memorySize(), 3u);
  EXPECT_FALSE(store.get("old"));  // cleaned up by warm
  // Cleanup removed only the expired record.
  EXPECT_EQ(store.candidates().size(), 5u);
}

}  // namespace
}  // namespace mirel::translate
