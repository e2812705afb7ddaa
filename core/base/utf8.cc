/*
 * Checks UTF-8 validity by walking the text one sequence at a time with utf8SequenceAt. That
 * function judges the lead byte and narrows the allowed range of the first continuation byte, and
 * it reports how long the invalid prefix is when a sequence breaks.
 */
#include "core/base/utf8.h"

namespace mirel {

bool isValidUtf8(std::string_view text) {
  const auto* data = reinterpret_cast<const std::uint8_t*>(text.data());
  return isValidUtf8(std::span<const std::uint8_t>(data, text.size()));
}

bool isValidUtf8(std::span<const std::uint8_t> bytes) {
  std::size_t invalidPrefix = 0;
  for (std::size_t i = 0; i < bytes.size();) {
    const std::size_t length = utf8SequenceAt(bytes, i, invalidPrefix);
    if (length == 0) return false;
    i += length;
  }
  return true;
}

std::size_t utf8SequenceAt(std::span<const std::uint8_t> bytes, std::size_t at,
                           std::size_t& invalidPrefix) {
  const std::uint8_t c = bytes[at];
  invalidPrefix = 1;
  if (c < 0x80) return 1;
  // The second byte's range rules out overlong forms, surrogates and values
  // past U+10FFFF without decoding.
  std::size_t need = 0;
  // E0 raises the low end to A0 (no overlong forms), ED lowers the top to 9F (no surrogates), F0
  // raises the low end to 90, and F4 lowers the top to 8F (nothing past U+10FFFF); later bytes use
  // 80…BF again.
  std::uint8_t lo = 0x80, hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    need = 1;
  } else if (c >= 0xE0 && c <= 0xEF) {
    need = 2;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    need = 3;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  for (std::size_t k = 1; k <= need; ++k) {
    if (at + k >= bytes.size()) return 0;
    const std::uint8_t t = bytes[at + k];
    if (t < lo || t > hi) return 0;
    lo = 0x80;
    hi = 0xBF;
    // Grows with each accepted continuation byte: for E2 82 followed by "(", the result is 0 and
    // invalidPrefix is 2.
    invalidPrefix = k + 1;
  }
  return need + 1;
}

}  // namespace mirel
