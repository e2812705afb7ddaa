// Outbound HTTP for translation providers, on the shared client
// (core/base/http_client.h). The core talks only to the providers' configured
// hosts and the companion service: a request to any other origin is refused
// before a connection is made, redirects are never followed (a redirect to an
// unlisted host would bypass the list), and every request has a time limit.
//
// Failures raise TranslationError: "network" (the transport's message, with
// any "key=" value redacted) or "cancelled" when the caller's flag was set.
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/translate/translation.h"

namespace mirel::translate {

struct HttpRequest {
  std::string method = "GET";
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
};

struct HttpResponse {
  long status = 0;
  std::string body;
};

class HttpClient {
 public:
  virtual ~HttpClient() = default;
  virtual HttpResponse send(const HttpRequest& request, const CancelFlag& cancel) = 0;
};

// "scheme://host[:port]" of a URL, lower-cased; "" when it has none.
std::string originOf(std::string_view url);

// Replaces the value of every "key=" parameter in `text` with "REDACTED".
std::string redactKeys(std::string text);

class CurlHttpClient : public HttpClient {
 public:
  // `allowedOrigins` as given by originOf.
  CurlHttpClient(std::vector<std::string> allowedOrigins,
                 std::chrono::milliseconds timeout = std::chrono::seconds(20));

  HttpResponse send(const HttpRequest& request, const CancelFlag& cancel) override;

 private:
  std::vector<std::string> allowedOrigins_;
  std::chrono::milliseconds timeout_;
};

}  // namespace mirel::translate
