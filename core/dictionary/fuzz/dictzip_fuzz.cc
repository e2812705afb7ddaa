// libFuzzer target for DictZip random access: the input is the ".dict.dz";
// a few ranges are read through the chunk table. Built by fuzz/build.sh.
#include <cstddef>
#include <cstdint>

#include "core/dictionary/dictzip.h"
#include "core/error.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace mirel::dict;
  try {
    DictZipReader reader(memorySource(mirel::Bytes(data, data + size)));
    const std::uint64_t total = reader.size();
    constexpr std::uint64_t kRead = 1 << 16;
    for (std::uint64_t offset : {std::uint64_t{0}, total / 2, total > 0 ? total - 1 : 0, total}) {
      try {
        reader.read(offset, kRead);
      } catch (const mirel::Error&) {
      }
    }
    // A range that starts inside one chunk and ends in the next.
    if (reader.chunkLength() > 0) reader.read(reader.chunkLength() - 1, 2);
  } catch (const mirel::Error&) {
  }
  return 0;
}
