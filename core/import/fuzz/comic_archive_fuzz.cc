// libFuzzer target: converting an arbitrary archive to a CBZ must end in a
// CBZ or a mirel::Error, and a CBZ it writes must open as a book.
#include <cstddef>
#include <cstdint>

#include "core/books/book.h"
#include "core/error.h"
#include "core/import/comic_archive.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace mirel::importer;
  imageSize({data, size});
  // Small limits keep one input from spending the run on a legitimate giant.
  ComicLimits limits;
  limits.maxEntries = 2000;
  limits.maxEntrySize = 16u << 20;
  limits.maxTotalSize = 64u << 20;
  try {
    ConvertedFile cbz = comicArchiveToCbz({data, size}, "fuzz.cb7", limits);
    mirel::books::makeBook(cbz.bytes, {.name = cbz.name, .type = cbz.type, .readers = {}});
  } catch (const mirel::Error&) {
    // Refusing the archive with a clear error is the expected outcome.
  }
  return 0;
}
