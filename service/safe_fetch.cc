#include "service/safe_fetch.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "core/base/ascii.h"
#include "core/error.h"

namespace mirel::service {

namespace {

using Clock = std::chrono::steady_clock;

// ---- URLs ------------------------------------------------------------------

struct CurlUrlDeleter {
  void operator()(CURLU* handle) const { curl_url_cleanup(handle); }
};
using UrlHandle = std::unique_ptr<CURLU, CurlUrlDeleter>;

struct ParsedUrl {
  std::string url;          // normalised
  std::string scheme;       // lower case
  std::string host;         // as written in the URL (brackets kept for IPv6)
  std::string addressHost;  // without brackets, for resolving
  std::uint16_t port = 0;
  bool literal = false;  // the host is a numeric address
};

std::optional<std::string> urlPart(CURLU* handle, CURLUPart part, unsigned flags = 0) {
  char* value = nullptr;
  if (curl_url_get(handle, part, &value, flags) != CURLUE_OK || value == nullptr) {
    return std::nullopt;
  }
  std::string out(value);
  curl_free(value);
  return out;
}

[[noreturn]] void badUrl(const std::string& why) { throw mirel::Error(kFetchBadUrl, why); }

ParsedUrl parseUrl(const std::string& text, const std::string* base = nullptr) {
  UrlHandle handle(curl_url());
  if (!handle) throw mirel::Error(kFetchNetwork, "out of memory");
  if (base && curl_url_set(handle.get(), CURLUPART_URL, base->c_str(), 0) != CURLUE_OK) {
    badUrl("the URL cannot be parsed");
  }
  if (curl_url_set(handle.get(), CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME) !=
      CURLUE_OK) {
    badUrl(base ? "the redirect target cannot be parsed" : "the URL cannot be parsed");
  }
  ParsedUrl parsed;
  parsed.scheme = asciiLower(urlPart(handle.get(), CURLUPART_SCHEME).value_or(""));
  if (parsed.scheme != "http" && parsed.scheme != "https")
    badUrl("only http and https are allowed");
  parsed.host = urlPart(handle.get(), CURLUPART_HOST).value_or("");
  if (parsed.host.empty()) badUrl("the URL has no host");
  parsed.addressHost = parsed.host;
  if (parsed.host.front() == '[' && parsed.host.back() == ']') {
    parsed.addressHost = parsed.host.substr(1, parsed.host.size() - 2);
  }
  if (urlPart(handle.get(), CURLUPART_ZONEID)) badUrl("scoped IPv6 addresses are not allowed");
  std::string port = urlPart(handle.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT).value_or("");
  try {
    int number = std::stoi(port);
    if (number <= 0 || number > 65535) badUrl("the URL has an invalid port");
    parsed.port = static_cast<std::uint16_t>(number);
  } catch (const std::logic_error&) {
    badUrl("the URL has an invalid port");
  }
  parsed.literal = classifyAddress(parsed.addressHost) != AddressClass::kInvalid;
  std::optional<std::string> normalised = urlPart(handle.get(), CURLUPART_URL);
  if (!normalised) badUrl("the URL cannot be parsed");
  parsed.url = *normalised;
  return parsed;
}

bool sameOrigin(const ParsedUrl& a, const ParsedUrl& b) {
  return a.scheme == b.scheme && a.port == b.port && a.host == b.host;
}

// ---- resolution and policy ------------------------------------------------------

std::string addressText(const sockaddr* address) {
  char buffer[INET6_ADDRSTRLEN] = {};
  if (address->sa_family == AF_INET) {
    inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(address)->sin_addr, buffer,
              sizeof buffer);
  } else if (address->sa_family == AF_INET6) {
    inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr, buffer,
              sizeof buffer);
  }
  return buffer;
}

std::vector<std::string> resolve(const ParsedUrl& url, const FetchOptions& options) {
  if (options.resolver && !url.literal) {
    std::vector<std::string> addresses = options.resolver(url.addressHost);
    if (addresses.empty()) throw mirel::Error(kFetchNetwork, "cannot resolve host " + url.host);
    return addresses;
  }
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* result = nullptr;
  int rc = getaddrinfo(url.addressHost.c_str(), nullptr, &hints, &result);
  if (rc != 0 || result == nullptr) {
    throw mirel::Error(kFetchNetwork, "cannot resolve host " + url.host);
  }
  std::vector<std::string> addresses;
  for (addrinfo* entry = result; entry != nullptr; entry = entry->ai_next) {
    std::string text = addressText(entry->ai_addr);
    if (!text.empty() && std::find(addresses.begin(), addresses.end(), text) == addresses.end()) {
      addresses.push_back(text);
    }
  }
  freeaddrinfo(result);
  if (addresses.empty()) throw mirel::Error(kFetchNetwork, "cannot resolve host " + url.host);
  return addresses;
}

bool admitted(const FetchOptions& options, std::string_view address, std::uint16_t port) {
  if (options.addressFilter) return options.addressFilter(address, port);
  return isAllowedAddress(address, options.allowLoopback);
}

// ---- one hop ---------------------------------------------------------------

struct CurlDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct SlistDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

struct Transfer {
  const FetchOptions* options = nullptr;
  std::uint16_t port = 0;
  std::size_t maxBytes = 0;
  bool blocked = false;
  bool tooLarge = false;
  HeaderList headers;
  std::string body;
};

std::size_t onBody(char* data, std::size_t size, std::size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  std::size_t n = size * count;
  if (transfer->body.size() + n > transfer->maxBytes) {
    transfer->tooLarge = true;
    return 0;  // aborts the transfer
  }
  transfer->body.append(data, n);
  return n;
}

std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  std::size_t n = size * count;
  std::string_view line(data, n);
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
  if (line.starts_with("HTTP/")) {
    transfer->headers.clear();  // a new (possibly final) response after 1xx
    return n;
  }
  std::size_t colon = line.find(':');
  if (colon == std::string_view::npos || colon == 0) return n;
  std::string_view value = line.substr(colon + 1);
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
  transfer->headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
  return n;
}

// The last line of defence: whatever address curl is about to connect to is
// checked again, so nothing unchecked is ever contacted.
curl_socket_t onOpenSocket(void* user, curlsocktype purpose, curl_sockaddr* address) {
  auto* transfer = static_cast<Transfer*>(user);
  if (purpose != CURLSOCKTYPE_IPCXN) return CURL_SOCKET_BAD;
  std::string text = addressText(&address->addr);
  if (text.empty() || !admitted(*transfer->options, text, transfer->port)) {
    transfer->blocked = true;
    return CURL_SOCKET_BAD;
  }
  return socket(address->family, address->socktype, address->protocol);
}

bool isToken(std::string_view text) {
  if (text.empty()) return false;
  return std::all_of(text.begin(), text.end(), [](unsigned char c) {
    return std::isalnum(c) || std::strchr("!#$%&'*+-.^_`|~", c) != nullptr;
  });
}

bool hasLineBreak(std::string_view text) {
  return text.find_first_of("\r\n") != std::string_view::npos || text.find('\0') != text.npos;
}

curl_slist* appendOrThrow(curl_slist* list, const std::string& line) {
  curl_slist* next = curl_slist_append(list, line.c_str());
  if (next == nullptr) {
    curl_slist_free_all(list);
    throw mirel::Error(kFetchNetwork, "out of memory");
  }
  return next;
}

struct HopResult {
  int status = 0;
  HeaderList headers;
  std::string body;
};

HopResult performHop(const ParsedUrl& url, const std::vector<std::string>& addresses,
                     const FetchRequest& request, const FetchOptions& options,
                     std::chrono::milliseconds remaining) {
  std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
  if (!curl) throw mirel::Error(kFetchNetwork, "cannot start a transfer");
  CURL* h = curl.get();
  Transfer transfer;
  transfer.options = &options;
  transfer.port = url.port;
  transfer.maxBytes = options.maxResponseBytes;

  std::unique_ptr<curl_slist, SlistDeleter> pinned;
  if (!url.literal) {
    std::string entry = url.host + ":" + std::to_string(url.port) + ":";
    for (std::size_t i = 0; i < addresses.size(); ++i) {
      if (i > 0) entry += ",";
      bool v6 = addresses[i].find(':') != std::string::npos;
      entry += v6 ? "[" + addresses[i] + "]" : addresses[i];
    }
    pinned.reset(appendOrThrow(nullptr, entry));
    curl_easy_setopt(h, CURLOPT_RESOLVE, pinned.get());
  }

  curl_slist* rawHeaders = nullptr;
  for (const auto& [name, value] : request.headers) {
    if (!isToken(name) || hasLineBreak(value)) {
      curl_slist_free_all(rawHeaders);
      throw mirel::Error(mirel::kInvalidArgument, "invalid request header");
    }
    rawHeaders = appendOrThrow(rawHeaders, value.empty() ? name + ";" : name + ": " + value);
  }
  // Bodies go out at once instead of waiting for a 100 Continue.
  rawHeaders = appendOrThrow(rawHeaders, "Expect:");
  std::unique_ptr<curl_slist, SlistDeleter> headers(rawHeaders);

  curl_easy_setopt(h, CURLOPT_URL, url.url.c_str());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(h, CURLOPT_PROXY, "");  // a proxy would bypass the address pinning
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS,
                   static_cast<long>(std::max<std::int64_t>(1, remaining.count())));
  curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(options.maxResponseBytes));
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, onBody);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, onHeader);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(h, CURLOPT_OPENSOCKETFUNCTION, onOpenSocket);
  curl_easy_setopt(h, CURLOPT_OPENSOCKETDATA, &transfer);

  const std::string& method = request.method;
  if (!isToken(method)) throw mirel::Error(mirel::kInvalidArgument, "invalid request method");
  if (method == "GET") {
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  } else if (method == "HEAD") {
    curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
  } else {
    if (method != "POST") curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, method.c_str());
    if (method == "POST" || !request.body.empty()) {
      curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE,
                       static_cast<curl_off_t>(request.body.size()));
      curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body.data());
    }
  }

  CURLcode rc = curl_easy_perform(h);
  if (transfer.blocked) {
    throw mirel::Error(kFetchBlockedAddress, "the address of " + url.host + " is not allowed");
  }
  if (transfer.tooLarge || rc == CURLE_FILESIZE_EXCEEDED) {
    throw mirel::Error(kFetchTooLarge, "the response from " + url.host + " is too large");
  }
  if (rc == CURLE_OPERATION_TIMEDOUT) {
    throw mirel::Error(kFetchTimeout, url.host + " did not answer in time");
  }
  if (rc == CURLE_UNSUPPORTED_PROTOCOL || rc == CURLE_URL_MALFORMAT) {
    badUrl("the URL cannot be fetched");
  }
  if (rc != CURLE_OK) {
    throw mirel::Error(kFetchNetwork,
                       "request to " + url.host + " failed: " + curl_easy_strerror(rc));
  }
  long status = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  return {static_cast<int>(status), std::move(transfer.headers), std::move(transfer.body)};
}

bool isRedirect(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

void dropHeaders(HeaderList& headers, std::initializer_list<std::string_view> names) {
  std::erase_if(headers, [&](const auto& header) {
    return std::any_of(names.begin(), names.end(),
                       [&](std::string_view name) { return equalsIgnoreCase(header.first, name); });
  });
}

}  // namespace

FetchResult safeFetch(const FetchRequest& request, const FetchOptions& options) {
  const Clock::time_point deadline = Clock::now() + options.timeout;
  FetchRequest current = request;
  ParsedUrl url = parseUrl(current.url);
  for (int redirects = 0;; ++redirects) {
    std::vector<std::string> addresses = resolve(url, options);
    for (const std::string& address : addresses) {
      if (!admitted(options, address, url.port)) {
        throw mirel::Error(kFetchBlockedAddress, "the address of " + url.host + " is not allowed");
      }
    }
    auto remaining = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (remaining.count() <= 0)
      throw mirel::Error(kFetchTimeout, url.host + " did not answer in time");
    HopResult hop = performHop(url, addresses, current, options, remaining);

    std::optional<std::string_view> location = findHeader(hop.headers, "Location");
    if (!isRedirect(hop.status) || !location || location->empty()) {
      return {hop.status, std::move(hop.headers), std::move(hop.body), url.url};
    }
    if (redirects >= options.maxRedirects) {
      throw mirel::Error(kFetchNetwork, "too many redirects from " + url.host);
    }
    ParsedUrl next = parseUrl(std::string(*location), &url.url);
    if (hop.status == 303 ||
        ((hop.status == 301 || hop.status == 302) && current.method == "POST")) {
      if (current.method != "HEAD") current.method = "GET";
      current.body.clear();
      dropHeaders(current.headers, {"Content-Type", "Content-Length"});
    }
    if (!sameOrigin(url, next)) dropHeaders(current.headers, {"Authorization", "Cookie"});
    url = std::move(next);
    current.url = url.url;
  }
}

}  // namespace mirel::service
