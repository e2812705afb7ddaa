#include "core/translate/http_client.h"

#include <algorithm>
#include <regex>

#include "core/base/ascii.h"
#include "core/base/http_client.h"

namespace mirel::translate {
namespace {

constexpr std::size_t kMaxResponseBytes = 8 * 1024 * 1024;

}  // namespace

std::string originOf(std::string_view url) {
  const auto scheme = url.find("://");
  // No "://", or nothing before it, yields "". So "example" and "://host" have no origin.
  if (scheme == std::string_view::npos || scheme == 0) return "";
  auto end = url.find_first_of("/?#", scheme + 3);
  std::string origin(url.substr(0, end));
  if (origin.find('@') != std::string::npos) return "";  // credentials in a URL: never ours
  return origin.size() > scheme + 3 ? asciiLower(origin) : "";
}

std::string redactKeys(std::string text) {
  // Case-insensitive, so "KEY=abc&x=1" becomes "KEY=REDACTED&x=1". The value ends at &, whitespace
  // or a quote.
  static const std::regex kKey("(key=)[^&\\s\"']*", std::regex::icase);
  return std::regex_replace(text, kKey, "$1REDACTED");
}

CurlHttpClient::CurlHttpClient(std::vector<std::string> allowedOrigins,
                               std::chrono::milliseconds timeout)
    : timeout_(timeout) {
  for (auto& origin : allowedOrigins) {
    auto normalized = originOf(origin);
    // Entries with no origin are dropped, so they can never match a request.
    if (!normalized.empty()) allowedOrigins_.push_back(std::move(normalized));
  }
}

HttpResponse CurlHttpClient::send(const HttpRequest& request, const CancelFlag& cancel) {
  if (isCancelled(cancel)) throw TranslationError::of(kCancelled);
  HttpClientOptions options;
  // The shared client calls this for each URL it is about to request. A thrown TranslationError
  // stops that request.
  options.checkUrl = [this](const std::string& url) {
    const auto origin = originOf(url);
    if (origin.empty() || std::find(allowedOrigins_.begin(), allowedOrigins_.end(), origin) ==
                              allowedOrigins_.end()) {
      throw TranslationError(kNetwork, "Requests to " + (origin.empty() ? "that address" : origin) +
                                           " are not allowed");
    }
  };
  // The providers are the configured hosts, reached the way the system's
  // proxy settings say; redirects are never followed (a redirect to an
  // unlisted host would bypass the list).
  options.guardAddresses = false;
  options.environmentProxy = true;
  options.followRedirects = false;
  options.timeout = timeout_;
  options.connectTimeout = std::chrono::seconds(10);
  options.maxResponseBytes = kMaxResponseBytes;
  options.cancelled = [&cancel] { return isCancelled(cancel); };
  options.acceptCompressed = true;

  HttpClientRequest outbound{request.method, request.url, request.headers, std::nullopt};
  // Only POST carries a body. Other methods send none even when body is set.
  if (request.method == "POST") outbound.body = request.body;
  mirel::HttpClient::Response answer;
  try {
    answer = mirel::HttpClient(std::move(options)).fetch(outbound);
  } catch (const HttpClientError& e) {
    // A cancel during the fetch is reported as cancelled, not as the transport error it caused.
    if (isCancelled(cancel)) throw TranslationError::of(kCancelled);
    if (e.code() == kFetchTooLarge) throw TranslationError(kNetwork, "The answer was too large");
    // The transport's message is preferred over what(), and either one passes through redactKeys.
    throw TranslationError(kNetwork, redactKeys(e.transport().empty() ? e.what() : e.transport()));
  }
  if (isCancelled(cancel)) throw TranslationError::of(kCancelled);
  return {answer.head.status, std::move(answer.body)};
}

}  // namespace mirel::translate
