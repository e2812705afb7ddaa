// Book import over a folder of books, one after another, as the desktop
// dialog's paths are imported: hash, copy into the content store, read the
// metadata, then take the cover and store it (the work a metadata tool does
// when asked for metadata and cover). A fresh data folder each run.
//
// usage: bench_import BOOK_DIR [DATA_DIR]
// Prints "RESULT mirel <books> <seconds> <megabytes> <peak kB> <largest-file peak kB>".
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/import/import_path.h"
#include "core/storage/library_store.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::uint64_t statusKb(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.starts_with(field)) return std::stoull(line.substr(std::strlen(field)));
  }
  return 0;
}

void resetPeak() {
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
}

// Returns false when the book could not be imported; counts stored covers.
bool importOne(mirel::LibraryStore& store, const fs::path& path, int& covers) {
  const auto r = mirel::importer::importBookPath(store, path);
  if (!r.ok) {
    std::fprintf(stderr, "%s: %s\n", path.c_str(), r.message.c_str());
    return false;
  }
  const auto book = mirel::importer::openBookPath(path);
  if (!book.opened.book.coverHref.empty()) {
    if (auto cover = book.opened.read(book.opened.book.coverHref)) {
      store.putBookCover(r.hash, cover->bytes, cover->mediaType);
      ++covers;
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: bench_import BOOK_DIR [DATA_DIR]\n");
    return 2;
  }
  std::vector<fs::path> books;
  for (const auto& entry : fs::directory_iterator(argv[1])) {
    if (entry.is_regular_file()) books.push_back(entry.path());
  }
  std::sort(books.begin(), books.end());
  if (books.empty()) {
    std::fprintf(stderr, "no books in %s\n", argv[1]);
    return 2;
  }
  const fs::path data =
      argc > 2 ? fs::path(argv[2]) : fs::temp_directory_path() / "mirel-bench-import";
  fs::remove_all(data);
  fs::create_directories(data);
  auto store = mirel::createWebLibraryStore(data);

  std::uint64_t bytes = 0;
  fs::path largest = books.front();
  for (const auto& b : books) {
    bytes += fs::file_size(b);
    if (fs::file_size(b) > fs::file_size(largest)) largest = b;
  }

  int failed = 0;
  const auto start = Clock::now();
  int covers = 0;
  for (const auto& b : books) failed += !importOne(*store, b, covers);
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  const std::uint64_t peak = statusKb("VmHWM:");

  // The largest file again, alone, into a fresh store: its own peak.
  store.reset();
  fs::remove_all(data);
  fs::create_directories(data);
  store = mirel::createWebLibraryStore(data);
  resetPeak();
  const std::uint64_t base = statusKb("VmRSS:");
  int largestCovers = 0;
  importOne(*store, largest, largestCovers);
  const std::uint64_t largestPeak = statusKb("VmHWM:");
  store.reset();
  fs::remove_all(data);

  std::printf("books %zu (failed %d, covers %d), %.1f MB, largest %s (%.1f MB)\n", books.size(),
              failed, covers, bytes / 1048576.0, largest.filename().c_str(),
              fs::file_size(largest) / 1048576.0);
  std::printf("RESULT mirel %zu %.3f %.1f %llu %llu %llu\n", books.size(), seconds,
              bytes / 1048576.0, static_cast<unsigned long long>(peak),
              static_cast<unsigned long long>(largestPeak), static_cast<unsigned long long>(base));
  return failed == 0 ? 0 : 1;
}
