/*
 * Extracts the Bearer token by trimming HTTP whitespace before and after, matching the scheme word
 * without regard to case, and requiring whitespace after it so that a longer scheme name is not
 * mistaken for Bearer.
 */
#include "service/auth.h"

#include <cctype>

#include "core/base/ascii.h"

namespace mirel::service {

namespace {}  // namespace

std::optional<std::string> bearerToken(const HttpRequest& request) {
  std::optional<std::string_view> header = findHeader(request.headers, "Authorization");
  if (!header) return std::nullopt;
  std::string_view value = *header;
  while (!value.empty() && isAsciiWhitespace(value.front(), kHttpWhitespace))
    value.remove_prefix(1);
  constexpr std::string_view kScheme = "bearer";
  // Requiring more than the six scheme characters refuses a bare "Bearer" and guarantees that
  // value.front() below has a character to read.
  if (value.size() <= kScheme.size()) return std::nullopt;
  if (!startsWithIgnoreCase(value, kScheme)) return std::nullopt;
  value.remove_prefix(kScheme.size());
  if (!isAsciiWhitespace(value.front(), kHttpWhitespace))
    return std::nullopt;  // "Bearerx …" is another scheme
  while (!value.empty() && isAsciiWhitespace(value.front(), kHttpWhitespace))
    value.remove_prefix(1);
  while (!value.empty() && isAsciiWhitespace(value.back(), kHttpWhitespace)) value.remove_suffix(1);
  if (value.empty()) return std::nullopt;
  return std::string(value);
}

}  // namespace mirel::service
