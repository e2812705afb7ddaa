/*
 * Converts between UTF-8 and UTF-16. Malformed UTF-8 and lone surrogates become U+FFFD rather than
 * causing an error. It also replaces lone surrogates in place and lower-cases text, using an ASCII
 * fast path and otherwise ICU's root-locale full mapping.
 */
#include "core/lang/text.h"

#include <unicode/ustring.h>

namespace mirel::lang {
namespace {

constexpr char16_t kReplacement = 0xFFFD;

// Example: U+1F600 minus 0x10000 is 0xF600, giving a high unit of 0xD800 + 0x3D = 0xD83D and a low
// unit of 0xDC00 + 0x200 = 0xDE00.
void appendCodePoint(std::u16string& out, char32_t c) {
  if (c < 0x10000) {
    out.push_back(static_cast<char16_t>(c));
  } else {
    c -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
  }
}

}  // namespace

std::u16string toUtf16(std::string_view s) {
  std::u16string out;
  out.reserve(s.size());
  std::size_t i = 0;
  const std::size_t n = s.size();
  // True for a byte of the form 10xxxxxx that is still inside the input.
  auto cont = [&](std::size_t k) {
    return k < n && (static_cast<unsigned char>(s[k]) & 0xC0) == 0x80;
  };
  while (i < n) {
    const unsigned char b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
      out.push_back(b);
      ++i;
      continue;
    }
    // Lead byte, the number of continuation bytes and the allowed range of the
    // first continuation byte (which rules out overlong forms and > U+10FFFF).
    int extra = 0;
    unsigned char lo = 0x80, hi = 0xBF;
    char32_t c = 0;
    // 0xC0 and 0xC1 could only start overlong forms and are excluded, as are leads from 0xF5 up.
    if (b >= 0xC2 && b <= 0xDF) {
      extra = 1, c = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
      extra = 2, c = b & 0x0F;
      if (b == 0xE0) lo = 0xA0;
    } else if (b >= 0xF0 && b <= 0xF4) {
      extra = 3, c = b & 0x07;
      if (b == 0xF0) lo = 0x90;
      if (b == 0xF4) hi = 0x8F;
    } else {
      // A stray continuation byte or a bad lead gives one U+FFFD and moves on one byte.
      out.push_back(kReplacement);
      ++i;
      continue;
    }
    std::size_t j = i + 1;
    const unsigned char b1 = j < n ? static_cast<unsigned char>(s[j]) : 0;
    // If the first continuation byte is out of range, only the lead is replaced, and the byte
    // after it is read again as a new start.
    if (!(j < n && b1 >= lo && b1 <= hi)) {
      out.push_back(kReplacement);
      i = j;
      continue;
    }
    int got = 0;
    while (got < extra && cont(j)) {
      c = (c << 6) | (static_cast<unsigned char>(s[j]) & 0x3F);
      ++j, ++got;
    }
    // A truncated sequence gives one U+FFFD for the bytes read so far. For "\xE2\x82A", got stops
    // at 1, i moves past both bytes, and 'A' is decoded next.
    if (got < extra) {
      out.push_back(kReplacement);
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      out.push_back(kReplacement);  // an encoded lone surrogate stays one unit
    } else {
      appendCodePoint(out, c);
    }
    i = j;
  }
  return out;
}

std::string toUtf8(std::u16string_view s) {
  std::string out;
  // The reserve is only a hint; a unit can need up to three bytes.
  out.reserve(s.size() + s.size() / 2);
  for (std::size_t i = 0; i < s.size();) {
    char32_t c = nextCodePoint(s, i);
    if (c >= 0xD800 && c <= 0xDFFF) c = kReplacement;
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (c >> 12)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (c >> 18)));
      out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

void replaceLoneSurrogates(std::u16string& s) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char16_t c = s[i];
    // A valid pair is stepped over as a whole, so its low half is never taken for a lone one.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 &&
        s[i + 1] <= 0xDFFF) {
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      s[i] = kReplacement;
    }
  }
}

std::u16string toLowerFull(std::u16string_view text) {
  std::u16string out;
  appendLowerFull(text, out);
  return out;
}

// ASCII is lower-cased straight into the resized tail. At the first non-ASCII unit, ICU redoes the
// whole text from mark, overwriting that prefix.
void appendLowerFull(std::u16string_view text, std::u16string& out) {
  const std::size_t mark = out.size();
  out.resize(mark + text.size());
  char16_t* dst = out.data() + mark;
  std::size_t i = 0;
  for (; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (c >= 0x80) break;
    dst[i] = (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c;
  }
  if (i == text.size()) return;  // ASCII: no table needed

  // "" selects the root locale: no Turkish or Lithuanian special cases.
  UErrorCode status = U_ZERO_ERROR;
  const auto n = static_cast<int32_t>(text.size());
  const auto* src = reinterpret_cast<const UChar*>(text.data());
  int32_t need = u_strToLower(reinterpret_cast<UChar*>(out.data() + mark), n, src, n, "", &status);
  // Lower-casing can lengthen text, as with U+0130 becoming two units, so the tail is grown to the
  // reported length and the call repeated.
  if (status == U_BUFFER_OVERFLOW_ERROR) {
    out.resize(mark + static_cast<std::size_t>(need));
    status = U_ZERO_ERROR;
    need = u_strToLower(reinterpret_cast<UChar*>(out.data() + mark), need, src, n, "", &status);
  }
  // On failure, the appended part becomes an unchanged copy of text.
  if (U_FAILURE(status)) {
    out.replace(mark, std::u16string::npos, text);
    return;
  }
  // Shrinks the tail when the lower-cased text is shorter than the input.
  out.resize(mark + static_cast<std::size_t>(need));
}

}  // namespace mirel::lang
