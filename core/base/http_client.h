// The one HTTP client of the program, on libcurl. Every outgoing request
// (translation providers, the service's proxy and relay fetches, the host's
// HTTP bridge) goes through it; the callers differ only in the options below.
//
// A request is sent to http and https URLs only, through no proxy unless one
// is named. Redirects are followed here, one transfer per hop, never by curl:
// each hop's URL passes `checkUrl` and, with the address guard on, each hop's
// host is resolved, every address is checked, and the connection is pinned to
// the checked addresses (a second DNS answer cannot swap them); the socket
// curl opens is checked once more. A 303, and a 301 or 302 after a POST,
// become a GET without body; Authorization and Cookie are dropped when a
// redirect leaves the origin. The final answer's head goes to `onHead` and
// its body, as it arrives, to `onBody`; 4xx and 5xx answers are answers.
//
// Failures raise HttpClientError with one of the codes below, a message that
// names the host at most (never the URL: its query may hold keys), and for
// transport failures curl's own description. Exceptions thrown by
// `checkUrl`, `onHead` or `onBody` end the request and pass through as they are.
//
// Thread-safe: each perform() has its own transfer.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/error.h"

namespace mirel {

inline constexpr const char* kFetchBlockedAddress = "blocked_address";
inline constexpr const char* kFetchTooLarge = "too_large";
inline constexpr const char* kFetchTimeout = "timeout";
inline constexpr const char* kFetchNetwork = "network";
inline constexpr const char* kFetchBadUrl = "bad_url";
inline constexpr const char* kFetchCancelled = "cancelled";

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

// RFC 9110 token (method and header names) and field value (no line breaks
// or NUL): what may be sent without changing the request's meaning.
bool isHttpToken(std::string_view text);
bool isHttpFieldValue(std::string_view text);

class HttpClientError : public Error {
 public:
  HttpClientError(std::string code, const std::string& message, std::string transport = {},
                  std::string detail = {})
      : Error(std::move(code), message),
        transport_(std::move(transport)),
        detail_(std::move(detail)) {}

  // curl's short description of a failed transfer ("Timeout was reached");
  // empty for failures found before or after the transfer.
  const std::string& transport() const noexcept { return transport_; }
  // curl's longer description of it, naming the address it tried; falls
  // back to transport().
  const std::string& detail() const noexcept { return detail_.empty() ? transport_ : detail_; }

 private:
  std::string transport_;
  std::string detail_;
};

struct HttpClientOptions {
  // ---- where requests may go
  // Called with every URL before it is contacted, the first and each
  // redirect target; throws to refuse it.
  std::function<void(const std::string& url)> checkUrl;
  // The address guard: resolve, check each address, pin, check the socket.
  bool guardAddresses = true;
  bool allowLoopback = false;  // also admit loopback addresses (tests, local tools)
  // When set, replaces the address policy above (tests use it to admit one
  // local port and refuse another).
  std::function<bool(std::string_view address, std::uint16_t port)> addressFilter;
  // When set, stands in for DNS: the numeric addresses of a host name (tests
  // use it for answers no real resolver gives them). Literal hosts skip it.
  std::function<std::vector<std::string>(std::string_view host)> resolver;
  // A proxy's URL. None when empty, unless `environmentProxy` lets curl take
  // the http_proxy family of variables. The address guard uses neither: a
  // proxy would reach the host unchecked.
  std::string proxy;
  bool environmentProxy = false;

  // ---- limits
  std::chrono::milliseconds timeout{30000};     // the whole request, redirects included; 0: none
  std::chrono::milliseconds connectTimeout{0};  // each connection; 0: curl's default
  std::size_t maxResponseBytes = 32 * 1024 * 1024;  // per answer; 0: none
  bool followRedirects = true;                      // false returns a 3xx as the answer
  int maxRedirects = 5;                             // hops beyond it fail with kFetchNetwork
  // Polled while the transfer runs; true abandons it (kFetchCancelled).
  std::function<bool()> cancelled;
  bool acceptCompressed = false;  // offer every encoding curl can decode
};

struct HttpClientRequest {
  std::string method = "GET";
  std::string url;
  HttpHeaders headers;  // an empty value is sent as such
  // Sent with any method but GET and HEAD, which without one are sent plain.
  // A POST without one sends an empty body.
  std::optional<std::string> body;
};

struct HttpClientHead {
  int status = 0;
  std::string reason;  // as the server sent it; may be empty
  std::string url;     // after redirects
  HttpHeaders headers;
};

class HttpClient {
 public:
  explicit HttpClient(HttpClientOptions options);

  // Sends `request`; `onHead` gets the final answer's head once, before any
  // of its body, and `onBody` the body in order, piece by piece (it may
  // block: the transfer waits). Either returning false abandons the request
  // (kFetchCancelled).
  void perform(const HttpClientRequest& request,
               const std::function<bool(const HttpClientHead&)>& onHead,
               const std::function<bool(std::string_view)>& onBody) const;

  struct Response {
    HttpClientHead head;
    std::string body;
  };
  // perform() collecting the body.
  Response fetch(const HttpClientRequest& request) const;

 private:
  HttpClientOptions options_;
};

}  // namespace mirel
