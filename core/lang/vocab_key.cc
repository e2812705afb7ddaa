#include "core/lang/vocab_key.h"

#include <unicode/uchar.h>

#include "core/lang/lang_code.h"
#include "core/lang/text.h"

namespace mirel::lang {
namespace {

bool isLetterMarkOrNumber(char32_t c) {
  if (c < 0x80) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9');
  }
  return (U_GET_GC_MASK(static_cast<UChar32>(c)) & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) != 0;
}

}  // namespace

KeyCase keyCaseOf(std::string_view lang) {
  const std::string base = baseLang(lang);
  return base == "zh" || base == "ja" || base == "ko" ? KeyCase::kKeep : KeyCase::kLower;
}

std::u16string_view keyCore(std::u16string_view surface) {
  const std::u16string_view s = trimJs(surface);
  std::size_t b = 0;
  while (b < s.size()) {
    std::size_t next = b;
    if (isLetterMarkOrNumber(nextCodePoint(s, next))) break;
    b = next;
  }
  std::size_t e = s.size();
  while (e > b) {
    std::size_t prev = e;
    if (isLetterMarkOrNumber(previousCodePoint(s, prev))) break;
    e = prev;
  }
  return s.substr(b, e - b);
}

std::u16string vocabKey(std::u16string_view surface, KeyCase keyCase) {
  const std::u16string_view core = keyCore(surface);
  if (keyCase == KeyCase::kKeep) return std::u16string(core);
  return toLowerFull(core);
}

std::u16string vocabKey(std::u16string_view surface, std::string_view lang) {
  return vocabKey(surface, keyCaseOf(lang));
}

bool isCountableSurface(std::u16string_view surface) {
  for (std::size_t i = 0; i < surface.size();) {
    const char32_t c = nextCodePoint(surface, i);
    if (c < 0x80) {
      if ((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z')) return true;
    } else if (U_GET_GC_MASK(static_cast<UChar32>(c)) & U_GC_L_MASK) {
      return true;
    }
  }
  return false;
}

}  // namespace mirel::lang
