#include "core/lang/vocab_key.h"

#include <unicode/uchar.h>

#include "core/lang/lang_code.h"
#include "core/lang/text.h"

namespace mirel::lang {
namespace {

bool isAsciiLetter(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }
bool isAsciiLetterOrDigit(char16_t c) { return isAsciiLetter(c) || (c >= u'0' && c <= u'9'); }

bool isLetterMarkOrNumber(char32_t c) {
  return (U_GET_GC_MASK(static_cast<UChar32>(c)) & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) != 0;
}

// True when lower-casing `s` changes nothing: lower-case ASCII without a table.
bool isLowerAscii(std::u16string_view s) {
  for (char16_t c : s) {
    if (c >= 0x80 || (c >= u'A' && c <= u'Z')) return false;
  }
  return true;
}

}  // namespace

KeyCase keyCaseOf(std::string_view lang) {
  const std::string base = baseLang(lang);
  return base == "zh" || base == "ja" || base == "ko" ? KeyCase::kKeep : KeyCase::kLower;
}

// JavaScript white space is never a letter, mark or number, so stripping those
// also trims the surface. An ASCII unit is a whole code point and is classified
// without ICU; only the first non-ASCII unit met at an edge needs the tables.
std::u16string_view keyCore(std::u16string_view s) {
  std::size_t b = 0;
  while (b < s.size()) {
    const char16_t c = s[b];
    if (c < 0x80) {
      if (isAsciiLetterOrDigit(c)) break;
      ++b;
      continue;
    }
    std::size_t next = b;
    if (isLetterMarkOrNumber(nextCodePoint(s, next))) break;
    b = next;
  }
  std::size_t e = s.size();
  while (e > b) {
    const char16_t c = s[e - 1];
    if (c < 0x80) {
      if (isAsciiLetterOrDigit(c)) break;
      --e;
      continue;
    }
    std::size_t prev = e;
    if (isLetterMarkOrNumber(previousCodePoint(s, prev))) break;
    e = prev;
  }
  return s.substr(b, e - b);
}

std::u16string_view vocabKeyInto(std::u16string_view surface, KeyCase keyCase,
                                 std::u16string& scratch) {
  // One pass over the units tells whether the fast path applies and whether it
  // has anything to lower-case (a word is too short for vector code to pay).
  bool ascii = true, upper = false;
  for (char16_t c : surface) {
    if (c >= 0x80) {
      ascii = false;
      break;
    }
    upper |= c >= u'A' && c <= u'Z';
  }
  if (!ascii) {
    const std::u16string_view core = keyCore(surface);
    if (keyCase == KeyCase::kKeep || isLowerAscii(core)) return core;
    scratch.clear();
    appendLowerFull(core, scratch);
    return scratch;
  }
  // All ASCII, the common case: trimmed and lower-cased without tables.
  std::size_t b = 0, e = surface.size();
  while (b < e && !isAsciiLetterOrDigit(surface[b])) ++b;
  while (e > b && !isAsciiLetterOrDigit(surface[e - 1])) --e;
  const std::u16string_view core = surface.substr(b, e - b);
  if (keyCase == KeyCase::kKeep || !upper) return core;  // the trimmed edges hold no letter
  scratch.assign(core);
  for (char16_t& c : scratch) {
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
  }
  return scratch;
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
    const char16_t unit = surface[i];
    if (unit < 0x80) {
      if (isAsciiLetter(unit)) return true;
      ++i;
      continue;
    }
    if (U_GET_GC_MASK(static_cast<UChar32>(nextCodePoint(surface, i))) & U_GC_L_MASK) return true;
  }
  return false;
}

}  // namespace mirel::lang
