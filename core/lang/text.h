// UTF-16 text helpers shared by the language functions.
//
// Offsets handed between the interface and the core are UTF-16 code units, so
// the language functions work on UTF-16 and convert only at the command layer.
// "White space" and "trim" follow the JavaScript definitions (WhiteSpace plus
// LineTerminator), because the interface computes the same things in
// JavaScript; lower-casing is the locale-independent full Unicode mapping.
#pragma once

#include <string>
#include <string_view>

namespace mirel::lang {

// UTF-8 to UTF-16. Malformed input never fails: each maximal ill-formed
// subsequence becomes one U+FFFD, and an encoded surrogate (the WTF-8 form of a
// lone JavaScript surrogate) becomes a single U+FFFD so that offsets computed on
// the JavaScript side still hold.
std::u16string toUtf16(std::string_view utf8);

// UTF-16 to UTF-8; lone surrogates become U+FFFD.
std::string toUtf8(std::u16string_view utf16);

// Replaces every lone surrogate by U+FFFD in place (same length, offsets kept).
void replaceLoneSurrogates(std::u16string& text);

// JavaScript white space: WhiteSpace and LineTerminator code points (the
// space separators of Unicode 15 are spelled out; the set is stable).
inline bool isJsWhiteSpace(char32_t c) {
  if (c < 0x80) return c == 0x20 || (c >= 0x09 && c <= 0x0D);
  if (c < 0xA0) return false;
  return c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 ||
         c == 0x202F || c == 0x205F || c == 0x3000 || c == 0xFEFF;
}

// `text` without leading and trailing JavaScript white space.
inline std::u16string_view trimJs(std::u16string_view text) {
  std::size_t b = 0, e = text.size();
  while (b < e && isJsWhiteSpace(text[b])) ++b;  // all of it is in the BMP
  while (e > b && isJsWhiteSpace(text[e - 1])) --e;
  return text.substr(b, e - b);
}

// True when `text` contains any JavaScript white space.
inline bool containsJsWhiteSpace(std::u16string_view text) {
  for (char16_t c : text) {
    if (isJsWhiteSpace(c)) return true;
  }
  return false;
}

// Locale-independent full lower-case mapping (as String.prototype.toLowerCase).
std::u16string toLowerFull(std::u16string_view text);

// As toLowerFull, appending to `out` (which must not alias `text`).
void appendLowerFull(std::u16string_view text, std::u16string& out);

// Reads the code point at `i` (a lone surrogate reads as itself) and advances `i`.
inline char32_t nextCodePoint(std::u16string_view s, std::size_t& i) {
  char32_t c = s[i++];
  if (c >= 0xD800 && c <= 0xDBFF && i < s.size() && s[i] >= 0xDC00 && s[i] <= 0xDFFF) {
    c = 0x10000 + ((c - 0xD800) << 10) + (s[i++] - 0xDC00);
  }
  return c;
}

// Reads the code point that ends at `i` and moves `i` back to its start.
inline char32_t previousCodePoint(std::u16string_view s, std::size_t& i) {
  char32_t c = s[--i];
  if (c >= 0xDC00 && c <= 0xDFFF && i > 0 && s[i - 1] >= 0xD800 && s[i - 1] <= 0xDBFF) {
    c = 0x10000 + ((s[i - 1] - 0xD800) << 10) + (c - 0xDC00);
    --i;
  }
  return c;
}

}  // namespace mirel::lang
