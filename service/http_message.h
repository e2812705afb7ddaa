// Plain HTTP request and response records shared by the companion service's
// handlers, its standalone server, and the desktop host, which answers
// requests to the service origin in-process through the same handlers.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace mirel::service {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct HttpRequest {
  std::string method;         // "GET", "POST", …
  std::string target;         // path with query, e.g. "/api/health?x=1"
  HeaderList headers;         // in arrival order; names as sent
  std::string body;           // raw bytes
  std::string remoteAddress;  // peer address, "in-process" when embedded
};

struct HttpResponse {
  int status = 200;
  HeaderList headers;
  std::string body;
  // When set, the body is produced by repeated calls instead of `body`:
  // each call fills `chunk` and returns false once the body is complete.
  std::function<bool(std::string& chunk)> stream;
};

// First header of that name, compared without regard to case.
std::optional<std::string_view> findHeader(const HeaderList& headers, std::string_view name);

// The standard reason phrase of a status code ("OK", "Not Found", …).
const char* reasonPhrase(int status);

}  // namespace mirel::service
