// LZO1X decompression with bounds checks on every read and write, for
// MDict blocks. The output must come to exactly `expectedSize` bytes (at
// most `maxSize`).
//
// Errors: mirel::Error "compression" with the messages
//   "LZO output exceeds the maximum block size", "LZO stream overrun",
//   "LZO literal out of range", "LZO match out of range",
//   "LZO stream ended before its declared length".
#pragma once

#include <cstddef>
#include <span>

#include "core/command_registry.h"

namespace mirel::dict {

Bytes lzo1xDecompress(std::span<const std::uint8_t> in, std::size_t expectedSize,
                      std::size_t maxSize);

}  // namespace mirel::dict
