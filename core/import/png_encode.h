// A minimal PNG writer for rendered pages: 8-bit RGB, one IDAT, zlib at a
// fixed level, so the same pixels always give the same bytes.
#pragma once

#include <cstdint>
#include <span>

#include "core/command_registry.h"

namespace mirel::importer {

// `rgb` holds height rows of width × 3 bytes.
Bytes encodePngRgb(std::span<const std::uint8_t> rgb, std::uint32_t width, std::uint32_t height);

}  // namespace mirel::importer
