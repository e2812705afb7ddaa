/*
 * Wraps an in-memory buffer as a ByteSource: the bytes move into one shared, read-only buffer that
 * every copy of the returned reader keeps alive, and each read is clipped to its end.
 */
#include "core/dict/byte_source.h"

#include <algorithm>
#include <memory>

namespace mirel::dict {

ByteSource memorySource(Bytes bytes) {
  auto data = std::make_shared<const Bytes>(std::move(bytes));
  return {data->size(), [data](std::uint64_t offset, std::uint64_t length) {
            if (offset >= data->size()) return Bytes();
            auto end = offset + std::min<std::uint64_t>(length, data->size() - offset);
            return Bytes(data->begin() + static_cast<std::ptrdiff_t>(offset),
                         data->begin() + static_cast<std::ptrdiff_t>(end));
          }};
}

}  // namespace mirel::dict
