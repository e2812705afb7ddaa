// Cached translations through the command bridge against the floor: a plain
// SQLite point read of the same keys in the same database file.
//
//   1,000 look-ups of words already in the cache via Dispatcher::dispatchSync
//   ("translate.translate": argument decoding, the grant, proper-noun
//   detection, the cache, result encoding), p50 and p99, beside 1,000 prepared
//   SELECTs by key. Target: within 2x of the floor.
//   Then the cleanup of 100,001 entries (one past the entry limit), target
//   under a second.
#include <sqlite3.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "core/core.h"
#include "core/translate/cache.h"
#include "desktop/host/dispatcher.h"

namespace {

using Clock = std::chrono::steady_clock;
// 1,000 cached words, 5 rounds each. The first round of each side is not recorded, so each sample
// set holds 4 × 1,000 = 4,000 times.
constexpr int kWords = 1000;
constexpr int kRounds = 5;

double micros(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

// Nearest rank without interpolation: it takes index floor(p × (n − 1)) in the sorted copy. With
// 4,000 samples, p = 0.5 picks index 1999 and p = 0.99 picks index 3959. It needs at least one
// value.
double percentile(std::vector<double> values, double p) {
  std::sort(values.begin(), values.end());
  return values[static_cast<std::size_t>(p * static_cast<double>(values.size() - 1))];
}

std::string word(int i) { return "word" + std::to_string(i); }

}  // namespace

int main() {
  namespace fs = std::filesystem;
  std::string pattern = (fs::temp_directory_path() / "mirel-bench-translate-XXXXXX").string();
  const fs::path dir = mkdtemp(pattern.data());
  const auto now = mirel::translate::nowMs();
  {
    mirel::translate::TranslationCacheStore store(dir);
    // Seeds the cache with word0..word999 mapped to Wort0..Wort999 under provider google-free,
    // source auto and target de. The block closes the store before Core opens the folder.
    for (int i = 0; i < kWords; ++i) {
      store.put({mirel::translate::translationCacheKey("google-free", "auto", "de", word(i)),
                 "google-free", "auto", "de", word(i), "Wort" + std::to_string(i), "en", 20, now});
    }
  }

  std::vector<double> bridge;
  {
    mirel::Core core({dir});
    mirel::host::HostOptions options;
    // .invalid is a reserved top-level domain that never resolves, so no look-up can reach a
    // network service.
    options.apiBase = "https://api.invalid";
    options.dataDir = dir;
    mirel::host::Dispatcher dispatcher(options, core.commands());
    for (int round = 0; round < kRounds; ++round) {
      for (int i = 0; i < kWords; ++i) {
        mirel::host::Call call;
        call.command = "translate.translate";
        call.args = {
            {"text", word(i)}, {"source", "auto"}, {"target", "de"}, {"provider", "google-free"}};
        const auto start = Clock::now();
        const auto result = dispatcher.dispatchSync(call);
        const auto took = Clock::now() - start;
        // Checks each answer so the timing counts only correct cache hits; a wrong or failed
        // answer stops the benchmark with 1.
        if (!result.ok || result.value.value("text", "") != "Wort" + std::to_string(i)) {
          std::fprintf(stderr, "unexpected answer for %s: %s\n", word(i).c_str(),
                       result.value.dump().c_str());
          return 1;
        }
        // Only the dispatchSync call lies inside the timed span; building the Call and checking
        // the result do not.
        if (round > 0) bridge.push_back(micros(took));
      }
    }
  }

  std::vector<double> floor;
  {
    sqlite3* db = nullptr;
    // Opens the database file the cache store wrote, to read the same rows directly.
    sqlite3_open((dir / "mirel-translations.sqlite").c_str(), &db);
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, "SELECT value FROM entries WHERE key = ?", -1, &stmt, nullptr);
    for (int round = 0; round < kRounds; ++round) {
      for (int i = 0; i < kWords; ++i) {
        // The key is computed outside the timed span, which covers bind, step, copying the value
        // and reset.
        const auto key =
            mirel::translate::translationCacheKey("google-free", "auto", "de", word(i));
        const auto start = Clock::now();
        // SQLITE_TRANSIENT makes SQLite copy the key, since key goes out of scope at the end of
        // the iteration.
        sqlite3_bind_blob(stmt, 1, key.data(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
        if (sqlite3_step(stmt) != SQLITE_ROW) {
          std::fprintf(stderr, "missing row for %s\n", key.c_str());
          return 1;
        }
        std::string value(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)));
        sqlite3_reset(stmt);
        const auto took = Clock::now() - start;
        if (round > 0) floor.push_back(micros(took));
      }
    }
    sqlite3_finalize(stmt);
    sqlite3_close(db);
  }

  const double bridgeP50 = percentile(bridge, 0.5), bridgeP99 = percentile(bridge, 0.99);
  const double floorP50 = percentile(floor, 0.5), floorP99 = percentile(floor, 0.99);
  std::printf("cached look-ups (%d words x %d rounds)\n", kWords, kRounds - 1);
  std::printf("  command bridge   p50 %8.1f us   p99 %8.1f us\n", bridgeP50, bridgeP99);
  std::printf("  SQLite point read p50 %8.1f us   p99 %8.1f us\n", floorP50, floorP99);
  std::printf("  ratio bridge/floor: p50 %.2fx, p99 %.2fx (target <= 2x)\n", bridgeP50 / floorP50,
              bridgeP99 / floorP99);

  {
    mirel::translate::TranslationCacheStore store(dir);
    // 100,001 − 1,000 = 99,001 extra entries, which with the 1,000 words gives 100,001 in all.
    // Target fr keeps their keys apart from the de words. Their timestamps rise by one per entry
    // from now − 100,001.
    for (int i = 0; i < 100'001 - kWords; ++i) {
      const auto text = "extra" + std::to_string(i);
      store.put({mirel::translate::translationCacheKey("google-free", "auto", "fr", text),
                 "google-free", "auto", "fr", text, "x", std::nullopt, 14, now - 100'001 + i});
    }
    mirel::translate::TranslationCache cache(store);
    const auto start = Clock::now();
    // Only cleanup is timed; filling the store is not.
    cache.cleanup();
    const auto took = std::chrono::duration<double>(Clock::now() - start).count();
    std::printf("cleanup of 100,001 entries: %.3f s (target < 1 s), %zu left\n", took,
                store.candidates().size());
  }
  fs::remove_all(dir);
  return 0;
}
