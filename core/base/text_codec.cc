/*
 * Encoding and escaping helpers with no shared state: UTF-8 for one code point, hex digit values,
 * RFC 3986 percent-encoding, URL cleanup as a browser parser does it, and markup escaping.
 * escapeXml builds on appendHtmlEscaped: it passes the runs between dropped characters to it in
 * attribute mode.
 */
#include "core/base/text_codec.h"

namespace mirel {

// The encoded length follows the code point's range: U+00E9 is below 0x800 and becomes C3 A9.
void appendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

int hexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string percentEncode(std::string_view text, std::string_view keep) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size() * 3);
  // Iterating as unsigned char keeps bytes of 0x80 and above positive for the kHex lookup. Each
  // byte of a multi-byte character is encoded separately: "ç" becomes "%C3%A7".
  for (unsigned char c : text) {
    const bool unreserved = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                            (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.' || c == '~';
    if (unreserved || keep.find(static_cast<char>(c)) != std::string_view::npos) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

std::string urlAsParsed(std::string_view raw) {
  std::string s;
  s.reserve(raw.size());
  // Tabs and line breaks go first, anywhere in the string; trimming afterwards then sees
  // "java\tscript" as one word.
  for (char c : raw) {
    if (c != '\t' && c != '\n' && c != '\r') s += c;
  }
  // The cast keeps bytes of 0x80 and above from counting as blank when char is signed; 0x7F is
  // above 0x20 and is not trimmed.
  auto blank = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
  std::size_t first = 0;
  while (first < s.size() && blank(s[first])) ++first;
  std::size_t last = s.size();
  while (last > first && blank(s[last - 1])) --last;
  return s.substr(first, last - first);
}

void appendHtmlEscaped(std::string& out, std::string_view text, bool attribute) {
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        // Single quotes are never escaped, so attribute output is only fit for double-quoted
        // values.
        out += attribute ? "&quot;" : "\"";
        break;
      default:
        out += c;
    }
  }
}

std::string escapeXml(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t kept = 0;  // start of the run not yet appended
  // A byte is only looked at, never appended, until a drop is found; the clean run since kept is
  // then escaped in one call.
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    std::size_t dropped = 0;
    if (byte < 0x20 && byte != '\t' && byte != '\n' && byte != '\r') {
      dropped = 1;
    } else if (byte == 0xEF && i + 2 < text.size() &&
               static_cast<unsigned char>(text[i + 1]) == 0xBF &&
               (static_cast<unsigned char>(text[i + 2]) & 0xFE) == 0xBE) {
      dropped = 3;  // U+FFFE or U+FFFF
    }
    if (dropped == 0) continue;
    appendHtmlEscaped(out, text.substr(kept, i - kept), true);
    // Together with the loop's ++i, this steps past all the dropped bytes.
    i += dropped - 1;
    kept = i + 1;
  }
  appendHtmlEscaped(out, text.substr(kept), true);
  return out;
}

}  // namespace mirel
