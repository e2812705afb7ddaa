// libFuzzer target: reading a publication date never fails on any text, and
// what it reads is a representable date.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "core/import/date_parse.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  std::optional<std::int64_t> ms = mirel::importer::parseDateToEpochMs(text);
  // The range of a JavaScript Date: ±8.64e15 ms around the epoch.
  if (ms && (*ms > 8'640'000'000'000'000 || *ms < -8'640'000'000'000'000)) std::abort();
  return 0;
}
