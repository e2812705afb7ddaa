// RIPEMD-128, which MDict uses to derive the key that de-obfuscates an
// encrypted key index. Not for anything that needs a secure hash.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace mirel::dict {

std::array<std::uint8_t, 16> ripemd128(std::span<const std::uint8_t> data);

}  // namespace mirel::dict
