// UTF-8 validity, as RFC 3629 defines it: no overlong forms, no surrogates
// (U+D800…U+DFFF), nothing past U+10FFFF, no sequence cut short.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace mirel {

bool isValidUtf8(std::string_view text);
bool isValidUtf8(std::span<const std::uint8_t> bytes);

// The length of the valid sequence starting at bytes[at] (at < size), or 0
// when it is broken; `invalidPrefix` is then the length of its maximal
// invalid prefix (at least 1), so that a decoder replacing each broken
// sequence with one U+FFFD agrees with browsers.
std::size_t utf8SequenceAt(std::span<const std::uint8_t> bytes, std::size_t at,
                           std::size_t& invalidPrefix);

}  // namespace mirel
