/*
 * String versions of the header's constexpr character functions. Only A-Z and a-z change, so bytes
 * of UTF-8 sequences pass through byte for byte.
 */
#include "core/base/ascii.h"

namespace mirel {

std::string asciiLower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = asciiLower(c);
  return out;
}

std::string asciiUpper(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = asciiUpper(c);
  return out;
}

std::string_view trimAscii(std::string_view text, std::string_view whitespace) {
  const auto first = text.find_first_not_of(whitespace);
  // Empty text, or text made only of whitespace, gives an empty view.
  if (first == std::string_view::npos) return {};
  // A character outside whitespace exists here, so find_last_not_of cannot return npos. The length
  // is last − first + 1.
  return text.substr(first, text.find_last_not_of(whitespace) - first + 1);
}

bool equalsIgnoreCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (asciiLower(a[i]) != asciiLower(b[i])) return false;
  }
  return true;
}

bool startsWithIgnoreCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && equalsIgnoreCase(text.substr(0, prefix.size()), prefix);
}

}  // namespace mirel
