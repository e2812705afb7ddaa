// ASCII case and white space, for the protocol and file-format texts whose
// keywords are ASCII (header names, schemes, extensions, attribute names).
// None of these looks at the locale, and bytes past 0x7F pass unchanged, so
// they are safe on UTF-8. Text a reader sees needs ICU (core/lang/text.h).
#pragma once

#include <string>
#include <string_view>

namespace mirel {

// What std::isspace accepts in the "C" locale.
inline constexpr std::string_view kAsciiWhitespace = " \t\n\v\f\r";
// HTTP's optional white space around header values and list elements.
inline constexpr std::string_view kHttpWhitespace = " \t";
// HTML's and CSS's white space: no vertical tab.
inline constexpr std::string_view kHtmlWhitespace = " \t\n\f\r";

// Whether `c` is one of `whitespace`.
constexpr bool isAsciiWhitespace(char c, std::string_view whitespace = kAsciiWhitespace) {
  return whitespace.find(c) != std::string_view::npos;
}

constexpr char asciiLower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}
constexpr char asciiUpper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// Copies with A-Z (or a-z) mapped to the other case.
std::string asciiLower(std::string_view text);
std::string asciiUpper(std::string_view text);

// `text` without the characters of `whitespace` at either end.
std::string_view trimAscii(std::string_view text, std::string_view whitespace = kAsciiWhitespace);

// Equal, or starting with `prefix`, when A-Z and a-z count as the same.
bool equalsIgnoreCase(std::string_view a, std::string_view b);
bool startsWithIgnoreCase(std::string_view text, std::string_view prefix);

}  // namespace mirel
