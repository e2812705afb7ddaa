// libFuzzer target for LZO1X decompression: the first 3 bytes give the
// expected size (big endian), the rest is the stream. Built by fuzz/build.sh.
#include <cstddef>
#include <cstdint>

#include "core/dictionary/lzo.h"
#include "core/error.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  const std::size_t expected = (std::size_t{data[0]} << 16) | (data[1] << 8) | data[2];
  try {
    mirel::dict::lzo1xDecompress({data + 3, size - 3}, expected, 1 << 20);
  } catch (const mirel::Error&) {
  }
  return 0;
}
