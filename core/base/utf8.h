// UTF-8 validity, as RFC 3629 defines it: no overlong forms, no surrogates
// (U+D800…U+DFFF), nothing past U+10FFFF, no sequence cut short.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace mirel {

bool isValidUtf8(std::string_view text);
bool isValidUtf8(std::span<const std::uint8_t> bytes);

}  // namespace mirel
