/*
 * Encodes packed 8-bit RGB pixels as a PNG. Each row gets a leading filter byte, all rows are
 * deflated together with zlib, and the result is wrapped as the signature followed by IHDR, one
 * IDAT and IEND chunks, each framed by chunk.
 */
#include "core/import/png_encode.h"

#include <zlib.h>

#include <stdexcept>

#include "core/error.h"

namespace mirel::importer {
namespace {

// Writes v big-endian, most significant byte first, as PNG lengths and header fields require.
void put32(Bytes& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

// The CRC covers the four type bytes and the data but not the length, which is why it is computed
// from start onwards.
void chunk(Bytes& out, const char* kind, const Bytes& data) {
  put32(out, static_cast<std::uint32_t>(data.size()));
  const std::size_t start = out.size();
  out.insert(out.end(), kind, kind + 4);
  out.insert(out.end(), data.begin(), data.end());
  const uLong crc = crc32(0L, out.data() + start, static_cast<uInt>(out.size() - start));
  put32(out, static_cast<std::uint32_t>(crc));
}

}  // namespace

Bytes encodePngRgb(std::span<const std::uint8_t> rgb, std::uint32_t width, std::uint32_t height) {
  const std::size_t row = std::size_t(width) * 3;
  // For width 2 and height 3, row is 6, so rgb must hold exactly 18 bytes and raw will hold 21.
  if (width == 0 || height == 0 || rgb.size() != row * height) {
    throw Error(kInvalidArgument, "Image data does not match its size");
  }
  Bytes raw;
  raw.reserve((row + 1) * height);
  for (std::uint32_t y = 0; y < height; ++y) {
    raw.push_back(0);  // filter: none
    raw.insert(raw.end(), rgb.begin() + y * row, rgb.begin() + (y + 1) * row);
  }
  uLongf packedSize = compressBound(static_cast<uLong>(raw.size()));
  Bytes packed(packedSize);
  if (compress2(packed.data(), &packedSize, raw.data(), static_cast<uLong>(raw.size()), 6) !=
      Z_OK) {
    throw Error(kInternal, "Could not compress the image");
  }
  packed.resize(packedSize);

  Bytes out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  Bytes header;
  put32(header, width);
  put32(header, height);
  header.insert(header.end(), {8, 2, 0, 0, 0});  // 8-bit RGB, no interlace
  chunk(out, "IHDR", header);
  chunk(out, "IDAT", packed);
  chunk(out, "IEND", {});
  return out;
}

}  // namespace mirel::importer
