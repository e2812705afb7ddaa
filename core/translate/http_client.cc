#include "core/translate/http_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <regex>

#include "core/base/ascii.h"

namespace mirel::translate {
namespace {

constexpr std::size_t kMaxResponseBytes = 8 * 1024 * 1024;

struct Transfer {
  std::string body;
  CancelFlag cancel;
  bool tooLarge = false;
};

size_t onBody(char* data, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  const size_t bytes = size * count;
  if (transfer->body.size() + bytes > kMaxResponseBytes) {
    transfer->tooLarge = true;
    return 0;
  }
  transfer->body.append(data, bytes);
  return bytes;
}

int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return isCancelled(static_cast<Transfer*>(user)->cancel) ? 1 : 0;
}

struct CurlDeleter {
  void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
struct SlistDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

}  // namespace

std::string originOf(std::string_view url) {
  const auto scheme = url.find("://");
  if (scheme == std::string_view::npos || scheme == 0) return "";
  auto end = url.find_first_of("/?#", scheme + 3);
  std::string origin(url.substr(0, end));
  if (origin.find('@') != std::string::npos) return "";  // credentials in a URL: never ours
  return origin.size() > scheme + 3 ? asciiLower(origin) : "";
}

std::string redactKeys(std::string text) {
  static const std::regex kKey("(key=)[^&\\s\"']*", std::regex::icase);
  return std::regex_replace(text, kKey, "$1REDACTED");
}

CurlHttpClient::CurlHttpClient(std::vector<std::string> allowedOrigins,
                               std::chrono::milliseconds timeout)
    : timeout_(timeout) {
  for (auto& origin : allowedOrigins) {
    auto normalized = originOf(origin);
    if (!normalized.empty()) allowedOrigins_.push_back(std::move(normalized));
  }
}

HttpResponse CurlHttpClient::send(const HttpRequest& request, const CancelFlag& cancel) {
  if (isCancelled(cancel)) throw TranslationError::of(kCancelled);
  const auto origin = originOf(request.url);
  if (origin.empty() ||
      std::find(allowedOrigins_.begin(), allowedOrigins_.end(), origin) == allowedOrigins_.end()) {
    throw TranslationError(
        kNetwork, "Requests to " + (origin.empty() ? "that address" : origin) + " are not allowed");
  }
  std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
  if (!curl) throw TranslationError(kNetwork, "Could not start a network request");
  Transfer transfer{{}, cancel};
  std::unique_ptr<curl_slist, SlistDeleter> headers;
  for (const auto& [name, value] : request.headers) {
    auto line = name + ": " + value;
    headers.reset(curl_slist_append(headers.release(), line.c_str()));
  }
  CURL* h = curl.get();
  curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout_.count()));
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, 10000L);
  curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "");
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, onBody);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, onProgress);
  curl_easy_setopt(h, CURLOPT_XFERINFODATA, &transfer);
  curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
  if (headers) curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
  if (request.method == "POST") {
    curl_easy_setopt(h, CURLOPT_POST, 1L);
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body.data());
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
  } else if (request.method != "GET") {
    curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  }
  const CURLcode rc = curl_easy_perform(h);
  if (isCancelled(cancel)) throw TranslationError::of(kCancelled);
  if (rc != CURLE_OK) {
    if (transfer.tooLarge) throw TranslationError(kNetwork, "The answer was too large");
    throw TranslationError(kNetwork, redactKeys(curl_easy_strerror(rc)));
  }
  HttpResponse response;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &response.status);
  response.body = std::move(transfer.body);
  return response;
}

}  // namespace mirel::translate
