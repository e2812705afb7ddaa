// The StarDict reader on a real dictionary, to be set beside sdcv by run.sh.
//
//   bench_dict words  <dict-dir> <out-file> [count = 10000]
//       writes a fixed mixed list of words taken from the dictionary's .idx:
//       present headwords, the same in other case, accented ones, and words
//       the dictionary does not have
//   bench_dict run    <dict-dir> <words-file> <work-dir>
//       imports the dictionary into a data folder under <work-dir> as the
//       application does (its data may be rewritten in short chunks), opens
//       the stored dictionary (once to build the key index, then again as a
//       later session would), looks every word up, and prints
//         import_ms (wall), dict_bytes (selected), stored_dict_bytes,
//         open_first_ms, open_ms (wall), lookups, found, body_bytes,
//         lookup_ms (wall), lookup_cpu_ms, lookups_per_s (by CPU time),
//         store_lookup_cpu_ms (the same look-ups through the store's file
//         sources, which open the file for every read),
//         idx_bytes, rss_before_kb, rss_after_kb
//
// <dict-dir> holds one dictionary's .ifo, .idx and .dict.dz (or .dict).
#include <fcntl.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/dictionary/dictionary_store.h"
#include "core/dictionary/import.h"
#include "core/dictionary/stardict.h"
#include "core/storage/storage.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using mirel::Bytes;
using mirel::dict::ByteSource;

double msSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// CPU time of this process: on a busy machine wall time says little.
double cpuMs() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return t.tv_sec * 1000.0 + t.tv_nsec / 1e6;
}

fs::path withSuffix(const fs::path& dir, const std::string& suffix) {
  for (const auto& e : fs::directory_iterator(dir)) {
    if (e.path().string().ends_with(suffix)) return e.path();
  }
  return {};
}

Bytes readAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Reads ranges with pread, as the store's file source does.
ByteSource fileSource(const fs::path& path) {
  auto fd = std::make_shared<int>(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  ByteSource source;
  source.size = fs::file_size(path);
  source.read = [fd, size = source.size](std::uint64_t offset, std::uint64_t length) {
    if (offset >= size) return Bytes();
    Bytes out(static_cast<std::size_t>(std::min(length, size - offset)));
    const ssize_t n = ::pread(*fd, out.data(), out.size(), static_cast<off_t>(offset));
    out.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    return out;
  };
  return source;
}

fs::path dataOf(const fs::path& dir) {
  fs::path data = withSuffix(dir, ".dict.dz");
  return data.empty() ? withSuffix(dir, ".dict") : data;
}

mirel::dict::StarDictFiles filesOf(const fs::path& dir, const fs::path& data) {
  mirel::dict::StarDictFiles files;
  files.ifo = readAll(withSuffix(dir, ".ifo"));
  files.idxSource = fileSource(withSuffix(dir, ".idx"));
  files.dict = fileSource(data);
  return files;
}

// The stored file of a content hash somewhere under `root`.
fs::path storedFile(const fs::path& root, const std::string& hash) {
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    if (e.path().filename() == hash) return e.path();
  }
  throw std::runtime_error("stored file not found");
}

std::vector<std::string> headwords(const Bytes& idx) {
  std::vector<std::string> out;
  for (std::size_t pos = 0; pos < idx.size();) {
    const auto* start = reinterpret_cast<const char*>(idx.data() + pos);
    const std::size_t n = strnlen(start, idx.size() - pos);
    out.emplace_back(start, n);
    pos += n + 1 + 8;
  }
  return out;
}

long rssKb() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.starts_with("VmRSS:")) return std::stol(line.substr(6));
  }
  return 0;
}

int writeWords(const fs::path& dir, const fs::path& out, std::size_t count) {
  const std::vector<std::string> heads = headwords(readAll(withSuffix(dir, ".idx")));
  std::vector<std::string> accented;
  for (const std::string& h : heads) {
    if (std::any_of(h.begin(), h.end(),
                    [](char c) { return static_cast<unsigned char>(c) >= 0x80; })) {
      accented.push_back(h);
    }
  }
  std::mt19937 rng(20261216);
  auto pick = [&](const std::vector<std::string>& from) {
    return from[std::uniform_int_distribution<std::size_t>(0, from.size() - 1)(rng)];
  };
  std::ofstream file(out);
  for (std::size_t i = 0; i < count; ++i) {
    std::string w;
    switch (i % 4) {
      case 0:  // present as written
        w = pick(heads);
        break;
      case 1:  // present, in lower case (accented capitals too)
        w = mirel::dict::foldKey(pick(heads));
        break;
      case 2:  // accented
        w = accented.empty() ? pick(heads) : pick(accented);
        break;
      default:  // absent
        w = pick(heads) + "qx";
    }
    if (w.find('\n') != std::string::npos || w.empty()) w = "absentqx";
    file << w << '\n';
  }
  return 0;
}

int run(const fs::path& dir, const fs::path& wordsFile, const fs::path& workDir) {
  std::vector<std::string> words;
  {
    std::ifstream in(wordsFile);
    for (std::string line; std::getline(in, line);) words.push_back(line);
  }
  fs::remove_all(workDir);
  fs::create_directories(workDir);
  const fs::path keyFile = workDir / "bench.keys";

  mirel::Storage storage(workDir / "data");
  mirel::dict::DictionaryStore store(storage);
  auto start = Clock::now();
  const auto record = mirel::dict::importDictionaryFiles(
      store, {withSuffix(dir, ".ifo"), withSuffix(dir, ".idx"), dataOf(dir)});
  const double importMs = msSince(start);
  const fs::path stored = storedFile(workDir / "data", record["files"]["dict"].get<std::string>());

  start = Clock::now();
  mirel::dict::openStarDict(filesOf(dir, stored), {keyFile, {}});
  const double openFirst = msSince(start);

  const long rssBefore = rssKb();
  start = Clock::now();
  auto dict = mirel::dict::openStarDict(filesOf(dir, stored), {keyFile, {}});
  const double open = msSince(start);

  std::size_t found = 0;
  std::size_t bytes = 0;
  start = Clock::now();
  const double cpuStart = cpuMs();
  for (const std::string& w : words) {
    for (const auto& m : dict->lookup(w)) {
      ++found;
      bytes += m.body.size();
    }
  }
  const double lookupCpuMs = cpuMs() - cpuStart;
  const double lookupMs = msSince(start);
  const long rssAfter = rssKb();

  // The same through the store's own file sources, as the application reads
  // them (each read opens the stored file).
  mirel::dict::StarDictFiles fromStore;
  fromStore.ifo = store.readFile(record["files"]["ifo"].get<std::string>());
  fromStore.idxSource = store.fileSource(record["files"]["idx"].get<std::string>());
  fromStore.dict = store.fileSource(record["files"]["dict"].get<std::string>());
  auto viaStore = mirel::dict::openStarDict(std::move(fromStore), {keyFile, {}});
  const double storeCpuStart = cpuMs();
  for (const std::string& w : words) viaStore->lookup(w);
  const double storeCpuMs = cpuMs() - storeCpuStart;

  std::printf("import_ms %.1f\ndict_bytes %llu\nstored_dict_bytes %llu\n", importMs,
              static_cast<unsigned long long>(fs::file_size(dataOf(dir))),
              static_cast<unsigned long long>(fs::file_size(stored)));
  std::printf("open_first_ms %.1f\nopen_ms %.1f\nlookups %zu\nfound %zu\nbody_bytes %zu\n",
              openFirst, open, words.size(), found, bytes);
  std::printf("lookup_ms %.1f\nlookup_cpu_ms %.1f\nlookups_per_s %.0f\n", lookupMs, lookupCpuMs,
              words.size() / (lookupCpuMs / 1000));
  std::printf("store_lookup_cpu_ms %.1f\n", storeCpuMs);
  std::printf("idx_bytes %llu\nrss_before_kb %ld\nrss_after_kb %ld\n",
              static_cast<unsigned long long>(fs::file_size(withSuffix(dir, ".idx"))), rssBefore,
              rssAfter);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() >= 3 && args[0] == "words") {
    return writeWords(args[1], args[2], args.size() > 3 ? std::stoul(args[3]) : 10000);
  }
  if (args.size() == 4 && args[0] == "run") return run(args[1], args[2], args[3]);
  std::cerr
      << "usage: bench_dict words <dict-dir> <out> [count] | run <dict-dir> <words> <work-dir>\n";
  return 2;
}
