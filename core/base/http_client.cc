/*
 * Sends HTTP requests through libcurl, one easy transfer per hop, and follows redirects in
 * HttpClient::perform rather than in curl. perform parses and checks each URL and, with the guard
 * on, resolves the host and checks every address. It then fills a Hop and hands it to performHop,
 * which configures curl, pins resolution to the checked addresses and runs the transfer. Curl's
 * header, body, progress and socket callbacks only write into that shared Hop: they record flags
 * and captured exceptions instead of throwing. performHop turns those flags into HttpClientError
 * after curl_easy_perform returns, and a redirect hop leaves its headers in Hop::pending, from
 * which perform builds the next URL and rewrites the request.
 */
#include "core/base/http_client.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>

#include "core/base/ascii.h"
#include "core/base/network_address.h"

namespace mirel {

namespace {

using Clock = std::chrono::steady_clock;

// curl_global_init runs once per process however many HttpClient objects are built; call_once
// makes concurrent constructors wait until the first call has finished.
void initCurlOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Deleters for unique_ptr, so curl handles and lists are released on every exit path, including
// the many throws below.
struct CurlDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct SlistDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
struct CurlUrlDeleter {
  void operator()(CURLU* handle) const { curl_url_cleanup(handle); }
};

// ---- URLs ------------------------------------------------------------------

struct ParsedUrl {
  // curl's reassembled form of the URL; it is what is sent, what checkUrl sees on redirects and
  // what HttpClientHead::url reports.
  std::string url;          // normalised
  std::string scheme;       // lower case
  std::string host;         // as written in the URL (brackets kept for IPv6)
  // For host "[2001:db8::1]" this holds "2001:db8::1", the form getaddrinfo and classifyAddress
  // take.
  std::string addressHost;  // without brackets, for resolving
  // Either written or the scheme's default, and within 1..65535 once parseUrl returns.
  std::uint16_t port = 0;
  // Literal hosts skip a custom resolver and get no CURLOPT_RESOLVE pinning, since there is no
  // name to resolve.
  bool literal = false;  // the host is a numeric address
};

// Returns nullopt both when curl reports an error and when the part is absent; on success the
// curl-allocated text is copied and freed.
std::optional<std::string> urlPart(CURLU* handle, CURLUPart part, unsigned flags = 0) {
  char* value = nullptr;
  if (curl_url_get(handle, part, &value, flags) != CURLUE_OK || value == nullptr) {
    return std::nullopt;
  }
  std::string out(value);
  curl_free(value);
  return out;
}

[[noreturn]] void badUrl(const std::string& why) { throw HttpClientError(kFetchBadUrl, why); }

// With `base`, the handle first holds the base URL, so a relative `text` such as a Location of
// "/next" is resolved against it. CURLU_NON_SUPPORT_SCHEME lets unknown schemes parse, so they
// reach the scheme check below and get its message.
ParsedUrl parseUrl(const std::string& text, const std::string* base = nullptr) {
  std::unique_ptr<CURLU, CurlUrlDeleter> handle(curl_url());
  if (!handle) throw HttpClientError(kFetchNetwork, "out of memory");
  if (base && curl_url_set(handle.get(), CURLUPART_URL, base->c_str(), 0) != CURLUE_OK) {
    badUrl("the URL cannot be parsed");
  }
  if (curl_url_set(handle.get(), CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME) !=
      CURLUE_OK) {
    badUrl(base ? "the redirect target cannot be parsed" : "the URL cannot be parsed");
  }
  ParsedUrl parsed;
  parsed.scheme = asciiLower(urlPart(handle.get(), CURLUPART_SCHEME).value_or(""));
  if (parsed.scheme != "http" && parsed.scheme != "https") {
    badUrl("only http and https are allowed");
  }
  parsed.host = urlPart(handle.get(), CURLUPART_HOST).value_or("");
  if (parsed.host.empty()) badUrl("the URL has no host");
  parsed.addressHost = parsed.host;
  if (parsed.host.front() == '[' && parsed.host.back() == ']') {
    parsed.addressHost = parsed.host.substr(1, parsed.host.size() - 2);
  }
  // A zone id, as in "[fe80::1%25eth0]", is refused outright.
  if (urlPart(handle.get(), CURLUPART_ZONEID)) badUrl("scoped IPv6 addresses are not allowed");
  std::string port = urlPart(handle.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT).value_or("");
  // stoi's invalid_argument and out_of_range both derive from logic_error, so empty or overlong
  // port text ends in the same bad-URL error as a number outside 1..65535.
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

// ---- resolution and policy ---------------------------------------------------

std::string addressText(const sockaddr* address) {
  // Zero-filled, so an unknown address family yields an empty string, which every caller treats as
  // unusable.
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

// The custom resolver is used only for names. Literals and the no-resolver case go through
// getaddrinfo, which returns a literal address as itself. The same address can appear in several
// entries, so duplicates are dropped and first-seen order is kept.
std::vector<std::string> resolve(const ParsedUrl& url, const HttpClientOptions& options) {
  if (options.resolver && !url.literal) {
    std::vector<std::string> addresses = options.resolver(url.addressHost);
    if (addresses.empty()) throw HttpClientError(kFetchNetwork, "cannot resolve host " + url.host);
    return addresses;
  }
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* result = nullptr;
  int rc = getaddrinfo(url.addressHost.c_str(), nullptr, &hints, &result);
  if (rc != 0 || result == nullptr) {
    throw HttpClientError(kFetchNetwork, "cannot resolve host " + url.host);
  }
  std::vector<std::string> addresses;
  for (addrinfo* entry = result; entry != nullptr; entry = entry->ai_next) {
    std::string text = addressText(entry->ai_addr);
    if (!text.empty() && std::find(addresses.begin(), addresses.end(), text) == addresses.end()) {
      addresses.push_back(text);
    }
  }
  freeaddrinfo(result);
  if (addresses.empty()) throw HttpClientError(kFetchNetwork, "cannot resolve host " + url.host);
  return addresses;
}

// An addressFilter replaces the default policy entirely, allowLoopback included; only the filter
// is given the port.
bool admitted(const HttpClientOptions& options, std::string_view address, std::uint16_t port) {
  if (options.addressFilter) return options.addressFilter(address, port);
  return isAllowedAddress(address, options.allowLoopback);
}

[[noreturn]] void blockedAddress(const ParsedUrl& url) {
  throw HttpClientError(kFetchBlockedAddress, "the address of " + url.host + " is not allowed");
}

// transport and detail stay empty when the deadline is found spent before a hop starts.
[[noreturn]] void timedOut(const ParsedUrl& url, std::string transport = {},
                           std::string detail = {}) {
  throw HttpClientError(kFetchTimeout, url.host + " did not answer in time", std::move(transport),
                        std::move(detail));
}

// Header names compare without regard to case, as HTTP requires.
bool hasHeader(const HttpHeaders& headers, std::string_view name) {
  return std::any_of(headers.begin(), headers.end(),
                     [&](const auto& header) { return equalsIgnoreCase(header.first, name); });
}

// Returns the first matching header; the pointer is valid only while `headers` is unchanged.
const std::string* findHeader(const HttpHeaders& headers, std::string_view name) {
  for (const auto& [key, value] : headers) {
    if (equalsIgnoreCase(key, name)) return &value;
  }
  return nullptr;
}

// Removes every header whose name matches any of `names`, in any case, and keeps the others in
// order.
void dropHeaders(HttpHeaders& headers, std::initializer_list<std::string_view> names) {
  std::erase_if(headers, [&](const auto& header) {
    return std::any_of(names.begin(), names.end(),
                       [&](std::string_view name) { return equalsIgnoreCase(header.first, name); });
  });
}

// Only these statuses are followed; 300 and 304, for example, come back as the answer.
bool isRedirect(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// "HTTP/1.1 200 OK" or "HTTP/2 204"
int parseStatus(std::string_view statusLine, std::string* reason) {
  // Reads the digits after the first space. "HTTP/2 204" gives 204 and an empty reason, and
  // "HTTP/1.1 200 OK" gives 200 and "OK". A line with no space gives 0, and so does a value above
  // 999.
  std::size_t sp = statusLine.find(' ');
  if (sp == std::string_view::npos) return 0;
  int status = 0;
  std::size_t i = sp + 1;
  for (; i < statusLine.size() && std::isdigit(static_cast<unsigned char>(statusLine[i])); ++i) {
    status = status * 10 + (statusLine[i] - '0');
    if (status > 999) return 0;
  }
  if (reason) *reason = std::string(trimAscii(statusLine.substr(i)));
  return status;
}

// On failure the list built so far is freed, so callers need no cleanup before the exception
// leaves.
curl_slist* appendOrThrow(curl_slist* list, const std::string& line) {
  curl_slist* next = curl_slist_append(list, line.c_str());
  if (next == nullptr) {
    curl_slist_free_all(list);
    throw HttpClientError(kFetchNetwork, "out of memory");
  }
  return next;
}

// ---- one hop ---------------------------------------------------------------

using HeadSink = std::function<bool(const HttpClientHead&)>;
using BodySink = std::function<bool(std::string_view)>;

// One transfer, shared with curl's callbacks. The callbacks must not throw
// through curl: they keep the exception and abandon the transfer.
struct Hop {
  // These point into perform's and performHop's frames and are valid only for one transfer.
  const HttpClientOptions* options = nullptr;
  const ParsedUrl* url = nullptr;
  const HeadSink* onHead = nullptr;
  const BodySink* onBody = nullptr;
  CURL* easy = nullptr;

  // Each new status line, for example after a 100 Continue, replaces this one and clears
  // `pending`.
  std::string statusLine;
  HttpHeaders pending;  // of the answer being received
  bool headDone = false;
  bool redirect = false;  // the answer is a redirect to follow; its body is dropped
  int status = 0;
  // Counts every body byte of this answer against maxResponseBytes, including a redirect body that
  // is dropped.
  std::size_t received = 0;
  // Set by onOpenSocket so a refused connection is reported as a blocked address rather than as
  // curl's connect failure.
  bool blocked = false;
  bool tooLarge = false;
  bool abandoned = false;  // a sink said no, or threw
  std::exception_ptr error;

  // headDone is set before the sink runs, so ensureHead can never deliver a second head. Moving
  // `pending` into the head leaves it empty afterwards.
  void deliverHead(int code, std::string reason) {
    headDone = true;
    status = code;
    HttpClientHead head{code, std::move(reason), url->url, std::move(pending)};
    try {
      if (!(*onHead)(head)) abandoned = true;
    } catch (...) {
      error = std::current_exception();
      abandoned = true;
    }
  }

  // Called at the blank line that ends a header block. For a redirect to follow, the head is never
  // delivered, and `pending` keeps the headers so perform can read Location.
  void endOfHeaders() {
    std::string reason;
    int code = parseStatus(statusLine, &reason);
    if (code >= 100 && code < 200) return;  // interim answers
    const std::string* location = findHeader(pending, "Location");
    if (options->followRedirects && isRedirect(code) && location && !location->empty()) {
      headDone = true;
      redirect = true;
      status = code;
      return;
    }
    deliverHead(code, std::move(reason));
  }

  // Curl passes one raw line per call, CRLF included; hence the trimming and the blank-line test.
  void header(std::string_view line) {
    if (headDone) return;  // trailers after the body
    if (line.starts_with("HTTP/")) {
      statusLine = std::string(trimAscii(line));
      pending.clear();
      return;
    }
    if (trimAscii(line).empty()) {
      endOfHeaders();
      return;
    }
    if ((line[0] == ' ' || line[0] == '\t') && !pending.empty()) {
      pending.back().second += " " + std::string(trimAscii(line));  // obsolete line folding
      return;
    }
    std::size_t colon = line.find(':');
    // A line with no colon is skipped rather than rejected.
    if (colon == std::string_view::npos) return;
    pending.emplace_back(trimAscii(line.substr(0, colon)), trimAscii(line.substr(colon + 1)));
  }

  // An answer without a proper header block still has a head.
  void ensureHead() {
    if (headDone) return;
    long code = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &code);
    std::string reason;
    parseStatus(statusLine, &reason);
    deliverHead(static_cast<int>(code), std::move(reason));
  }

  // Returning anything but n makes curl abort the transfer, which is how a refusing or throwing
  // head sink stops it.
  static std::size_t onHeaderLine(char* data, std::size_t size, std::size_t count, void* user) {
    auto* hop = static_cast<Hop*>(user);
    std::size_t n = size * count;
    hop->header(std::string_view(data, n));
    return hop->abandoned ? 0 : n;
  }

  // Delivers the head first if no blank line ended the header block.
  static std::size_t onBodyPiece(char* data, std::size_t size, std::size_t count, void* user) {
    auto* hop = static_cast<Hop*>(user);
    std::size_t n = size * count;
    hop->ensureHead();
    if (hop->abandoned || n == 0) return 0;
    std::size_t limit = hop->options->maxResponseBytes;
    // The check cannot underflow. With limit 4096 and received 3000, a 2000-byte piece exceeds
    // 4096-3000=1096 and is refused whole, so the sink never gets it. min() keeps limit-received
    // from wrapping if received ever reached the limit.
    if (limit > 0 && n > limit - std::min(limit, hop->received)) {
      hop->tooLarge = true;
      return 0;
    }
    hop->received += n;
    // A redirect body still counts toward the limit but is not passed to onBody.
    if (hop->redirect) return n;
    try {
      if (!(*hop->onBody)(std::string_view(data, n))) hop->abandoned = true;
    } catch (...) {
      hop->error = std::current_exception();
      hop->abandoned = true;
    }
    return hop->abandoned ? 0 : n;
  }

  // A nonzero return makes curl abort. performHop polls cancelled() again afterwards to report
  // kFetchCancelled.
  static int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* hop = static_cast<Hop*>(user);
    return hop->options->cancelled && hop->options->cancelled() ? 1 : 0;
  }

  // The last line of defence: whatever address curl is about to connect to
  // is checked again, so nothing unchecked is ever contacted.
  static curl_socket_t onOpenSocket(void* user, curlsocktype purpose, curl_sockaddr* address) {
    // Sockets for any other purpose than an outgoing connection are refused. The port checked is
    // the URL's, not the one in `address`.
    auto* hop = static_cast<Hop*>(user);
    if (purpose != CURLSOCKTYPE_IPCXN) return CURL_SOCKET_BAD;
    std::string text = addressText(&address->addr);
    if (text.empty() || !admitted(*hop->options, text, hop->url->port)) {
      hop->blocked = true;
      return CURL_SOCKET_BAD;
    }
    return socket(address->family, address->socktype, address->protocol);
  }
};

// The pieces of `headers` curl sends as they are. Bodies go out at once
// instead of waiting for a 100 Continue.
std::unique_ptr<curl_slist, SlistDeleter> headerList(const HttpHeaders& headers) {
  curl_slist* raw = nullptr;
  for (const auto& [name, value] : headers) {
    if (!isHttpToken(name) || !isHttpFieldValue(value)) {
      curl_slist_free_all(raw);
      throw HttpClientError(kInvalidArgument, "invalid request header");
    }
    // curl drops "Name:" lines; "Name;" sends a header with an empty value.
    raw = appendOrThrow(raw, value.empty() ? name + ";" : name + ": " + value);
  }
  if (!hasHeader(headers, "Expect")) raw = appendOrThrow(raw, "Expect:");
  return std::unique_ptr<curl_slist, SlistDeleter>(raw);
}

// Sends one request to `url`; returns the hop with its status and, for a
// redirect to follow, the answer's headers in `pending`.
void performHop(Hop& hop, const HttpClientRequest& request,
                const std::vector<std::string>& addresses, std::chrono::milliseconds remaining) {
  const HttpClientOptions& options = *hop.options;
  const ParsedUrl& url = *hop.url;
  std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
  if (!curl) throw HttpClientError(kFetchNetwork, "cannot start a transfer");
  CURL* h = curl.get();
  // Kept for ensureHead, which asks curl for the response code.
  hop.easy = h;

  std::unique_ptr<curl_slist, SlistDeleter> pinned;
  if (options.guardAddresses && !url.literal) {
    std::string entry = url.host + ":" + std::to_string(url.port) + ":";
    for (std::size_t i = 0; i < addresses.size(); ++i) {
      if (i > 0) entry += ",";
      bool v6 = addresses[i].find(':') != std::string::npos;
      entry += v6 ? "[" + addresses[i] + "]" : addresses[i];
    }
    // `pinned` must stay alive until the transfer ends, because curl keeps the list pointer.
    pinned.reset(appendOrThrow(nullptr, entry));
    curl_easy_setopt(h, CURLOPT_RESOLVE, pinned.get());
  }
  std::unique_ptr<curl_slist, SlistDeleter> headers = headerList(request.headers);
  const std::string& method = request.method;
  // The method is validated because a non-POST method is sent verbatim via CURLOPT_CUSTOMREQUEST.
  if (!isHttpToken(method)) throw HttpClientError(kInvalidArgument, "invalid request method");

  // Curl writes its longer failure description here; it must outlive curl_easy_perform.
  char errorBuffer[CURL_ERROR_SIZE] = {0};
  curl_easy_setopt(h, CURLOPT_URL, url.url.c_str());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  // Curl must not follow redirects itself, or targets would skip checkUrl and the address guard.
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  // An empty string disables every proxy, environment variables included. The case with neither
  // branch taken (environmentProxy and no proxy) leaves curl's default, which reads the http_proxy
  // family.
  if (options.guardAddresses || (options.proxy.empty() && !options.environmentProxy)) {
    curl_easy_setopt(h, CURLOPT_PROXY, "");  // a proxy would bypass the address pinning
  } else if (!options.proxy.empty()) {
    curl_easy_setopt(h, CURLOPT_PROXY, options.proxy.c_str());
  }
  // Keeps a proxy's CONNECT reply out of the header callback, where its status line would be taken
  // as the answer's.
  curl_easy_setopt(h, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  // Keeps curl from using signals for timeouts, which is needed when several threads run
  // transfers.
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_TCP_KEEPALIVE, 1L);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorBuffer);
  // A zero `remaining` means perform set no overall deadline, so no timeout is set.
  if (remaining.count() > 0) {
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(remaining.count()));
  }
  if (options.connectTimeout.count() > 0) {
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS,
                     static_cast<long>(options.connectTimeout.count()));
  }
  // Curl then refuses an answer whose announced length is too large; bodies without a length are
  // caught in onBodyPiece.
  if (options.maxResponseBytes > 0) {
    curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE,
                     static_cast<curl_off_t>(options.maxResponseBytes));
  }
  if (options.acceptCompressed) curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "");
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &Hop::onHeaderLine);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &hop);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &Hop::onBodyPiece);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &hop);
  if (options.cancelled) {
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &Hop::onProgress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &hop);
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
  }
  if (options.guardAddresses) {
    curl_easy_setopt(h, CURLOPT_OPENSOCKETFUNCTION, &Hop::onOpenSocket);
    curl_easy_setopt(h, CURLOPT_OPENSOCKETDATA, &hop);
  }

  // GET and HEAD without a body use curl's own modes. Otherwise a body, or an empty one for POST,
  // goes through POSTFIELDS, and any method but POST overrides the verb: a PUT with a body sends
  // that body as "PUT", and a DELETE without one sends only "DELETE".
  const std::optional<std::string>& body = request.body;
  if (method == "GET" && !body) {
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  } else if (method == "HEAD" && !body) {
    curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
  } else {
    if (body || method == "POST") {
      curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE,
                       static_cast<curl_off_t>(body ? body->size() : 0));
      // Curl does not copy POSTFIELDS, so `request.body` must live until curl_easy_perform
      // returns, which it does.
      curl_easy_setopt(h, CURLOPT_POSTFIELDS, body ? body->data() : "");
    }
    // A POST keeps curl's own method handling.
    if (method != "POST") curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, method.c_str());
  }

  CURLcode rc = curl_easy_perform(h);
  // The order matters. A sink's own exception wins over the abort curl reports for it, and a
  // refused socket or exceeded limit is reported as such rather than as a generic transfer
  // failure.
  if (hop.error) std::rethrow_exception(hop.error);
  if (hop.blocked) blockedAddress(url);
  if (hop.tooLarge || rc == CURLE_FILESIZE_EXCEEDED) {
    throw HttpClientError(kFetchTooLarge, "the response from " + url.host + " is too large");
  }
  std::string transport = rc == CURLE_OK ? "" : curl_easy_strerror(rc);
  // A progress-callback abort leaves `abandoned` unset, so cancelled() is polled again to
  // recognise it.
  if (hop.abandoned || (options.cancelled && options.cancelled())) {
    throw HttpClientError(kFetchCancelled, "the request to " + url.host + " was cancelled");
  }
  if (rc == CURLE_OPERATION_TIMEDOUT) timedOut(url, transport, errorBuffer);
  if (rc == CURLE_UNSUPPORTED_PROTOCOL || rc == CURLE_URL_MALFORMAT) {
    throw HttpClientError(kFetchBadUrl, "the URL cannot be fetched", transport, errorBuffer);
  }
  if (rc != CURLE_OK) {
    throw HttpClientError(kFetchNetwork, "request to " + url.host + " failed: " + transport,
                          transport, errorBuffer);
  }
  // An answer without body never calls onBodyPiece, so its head is delivered here; for a redirect
  // headDone is already set and nothing happens.
  hop.ensureHead();
  if (hop.error) std::rethrow_exception(hop.error);
  if (hop.abandoned) {
    throw HttpClientError(kFetchCancelled, "the request to " + url.host + " was cancelled");
  }
}

}  // namespace

// Letters, digits and the listed punctuation only; an empty text is no token.
bool isHttpToken(std::string_view text) {
  if (text.empty()) return false;
  return std::all_of(text.begin(), text.end(), [](char ch) {
    auto c = static_cast<unsigned char>(ch);
    return std::isalnum(c) ||
           std::string_view("!#$%&'*+-.^_`|~").find(ch) != std::string_view::npos;
  });
}

bool isHttpFieldValue(std::string_view text) {
  // The explicit length 3 keeps the NUL in the set of refused characters.
  return text.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

HttpClient::HttpClient(HttpClientOptions options) : options_(std::move(options)) { initCurlOnce(); }

void HttpClient::perform(const HttpClientRequest& request, const HeadSink& onHead,
                         const BodySink& onBody) const {
  // The deadline is fixed once, so every hop draws on the same budget.
  const bool limited = options_.timeout.count() > 0;
  const Clock::time_point deadline = Clock::now() + options_.timeout;
  // The first check sees the caller's text before parsing; later hops see curl's normalised form.
  if (options_.checkUrl) options_.checkUrl(request.url);
  HttpClientRequest current = request;
  ParsedUrl url = parseUrl(current.url);
  for (int redirects = 0;; ++redirects) {
    if (redirects > 0 && options_.checkUrl) options_.checkUrl(url.url);
    std::vector<std::string> addresses;
    // With the guard off, `addresses` stays empty and performHop does no pinning.
    if (options_.guardAddresses) {
      addresses = resolve(url, options_);
      for (const std::string& address : addresses) {
        if (!admitted(options_, address, url.port)) blockedAddress(url);
      }
    }
    std::chrono::milliseconds remaining{0};
    if (limited) {
      remaining = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      // A spent budget fails before the next hop is contacted.
      if (remaining.count() <= 0) timedOut(url);
    }
    Hop hop;
    hop.options = &options_;
    hop.url = &url;
    hop.onHead = &onHead;
    hop.onBody = &onBody;
    performHop(hop, current, addresses, remaining);
    if (!hop.redirect) return;

    // With maxRedirects 5, five redirects are followed and a sixth redirect answer fails; with 0
    // the first redirect fails.
    if (redirects >= options_.maxRedirects) {
      throw HttpClientError(kFetchNetwork, "too many redirects from " + url.host);
    }
    // endOfHeaders marks a hop as a redirect only when a non-empty Location exists, so the
    // dereference holds. A relative target resolves against the current URL.
    ParsedUrl next = parseUrl(*findHeader(hop.pending, "Location"), &url.url);
    if (hop.status == 303 ||
        ((hop.status == 301 || hop.status == 302) && current.method == "POST")) {
      // HEAD stays HEAD but, like GET, loses body and body headers.
      if (current.method != "HEAD") current.method = "GET";
      current.body.reset();
      dropHeaders(current.headers, {"Content-Type", "Content-Length"});
    }
    // Credentials are dropped when scheme, host or port changes, and stay dropped for later hops.
    if (!sameOrigin(url, next)) dropHeaders(current.headers, {"Authorization", "Cookie"});
    url = std::move(next);
    current.url = url.url;
  }
}

// Copies the head and appends every piece; both sinks accept everything, so only errors from the
// transfer itself end it early.
HttpClient::Response HttpClient::fetch(const HttpClientRequest& request) const {
  Response response;
  perform(
      request,
      [&](const HttpClientHead& head) {
        response.head = head;
        return true;
      },
      [&](std::string_view piece) {
        response.body.append(piece);
        return true;
      });
  return response;
}

}  // namespace mirel
