// Small helpers shared by the format readers.
#pragma once

#include <libxml/tree.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace mirel::books {

inline std::string_view asText(const std::vector<std::uint8_t>& bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// Runs of white space become one space; the ends are trimmed.
std::string collapseSpace(std::string_view text);

// Depth-first over the element and its descendants (bounded depth).
void forEachElement(const xmlNode* root, const std::function<void(const xmlNode*)>& visit);

// The text with every invalid UTF-8 sequence replaced by U+FFFD (names from
// archives and percent-decoded paths may hold any bytes).
std::string toValidUtf8(std::string_view text);

}  // namespace mirel::books
