#include "core/json_text.h"

#include <optional>

namespace mirel {
namespace {

std::optional<unsigned> hexEscapeAt(std::string_view text, std::size_t pos) {
  // Expects "\uXXXX" at pos.
  if (pos + 6 > text.size() || text[pos] != '\\' || text[pos + 1] != 'u') return std::nullopt;
  unsigned value = 0;
  for (std::size_t i = pos + 2; i < pos + 6; ++i) {
    const char c = text[i];
    value <<= 4;
    if (c >= '0' && c <= '9')
      value |= static_cast<unsigned>(c - '0');
    else if (c >= 'a' && c <= 'f')
      value |= static_cast<unsigned>(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F')
      value |= static_cast<unsigned>(c - 'A' + 10);
    else
      return std::nullopt;
  }
  return value;
}

bool isHigh(unsigned u) { return u >= 0xD800 && u <= 0xDBFF; }
bool isLow(unsigned u) { return u >= 0xDC00 && u <= 0xDFFF; }

}  // namespace

std::string replaceLoneSurrogateEscapes(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] != '\\' || i + 1 >= text.size()) {
      out.push_back(text[i++]);
      continue;
    }
    const std::optional<unsigned> unit = hexEscapeAt(text, i);
    if (!unit) {  // any other escape, "\\" included: copy both characters
      out.append(text.substr(i, 2));
      i += 2;
      continue;
    }
    if (isHigh(*unit)) {
      const std::optional<unsigned> next = hexEscapeAt(text, i + 6);
      if (next && isLow(*next)) {
        out.append(text.substr(i, 12));
        i += 12;
        continue;
      }
      out.append("\\ufffd");
    } else if (isLow(*unit)) {
      out.append("\\ufffd");
    } else {
      out.append(text.substr(i, 6));
    }
    i += 6;
  }
  return out;
}

nlohmann::json parseJsonText(std::string_view text) {
  return nlohmann::json::parse(replaceLoneSurrogateEscapes(text), nullptr, false);
}

}  // namespace mirel
