#include "desktop/host/http_bridge.h"

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

#include "core/base/ascii.h"
#include "core/error.h"
#include "service/service.h"

namespace mirel::host {
namespace {

const char* const kCancelled = "Request cancelled";

void initCurlOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool isTokenChar(unsigned char c) {
  return std::isalnum(c) ||
         std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

bool isToken(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
    return isTokenChar(static_cast<unsigned char>(c));
  });
}

bool isHeaderValue(std::string_view s) {
  return s.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

bool hasHeader(const service::HeaderList& headers, std::string_view name) {
  return std::any_of(headers.begin(), headers.end(),
                     [&](const auto& h) { return equalsIgnoreCase(h.first, name); });
}

// A non-negative integer argument; huge values are clamped to `cap`.
std::optional<long> optionalCount(const nlohmann::json& config, const char* field, long cap) {
  auto it = config.find(field);
  if (it == config.end() || it->is_null()) return std::nullopt;
  if (it->is_number_unsigned()) {
    return static_cast<long>(std::min<std::uint64_t>(it->get<std::uint64_t>(), cap));
  }
  if (it->is_number_integer() && it->get<std::int64_t>() >= 0) {
    return static_cast<long>(std::min<std::int64_t>(it->get<std::int64_t>(), cap));
  }
  throw Error(kInvalidArgument,
              std::string("clientConfig.") + field + " must be a non-negative integer");
}

// The proxy record: {all | http | https: url or {url}}.
std::optional<std::string> proxyFor(const nlohmann::json& config, const std::string& url) {
  auto it = config.find("proxy");
  if (it == config.end() || it->is_null()) return std::nullopt;
  if (!it->is_object()) throw Error(kInvalidArgument, "clientConfig.proxy must be an object");
  auto urlOf = [](const nlohmann::json& entry) -> std::string {
    if (entry.is_string()) return entry.get<std::string>();
    if (entry.is_object() && entry.contains("url") && entry["url"].is_string()) {
      return entry["url"].get<std::string>();
    }
    throw Error(kInvalidArgument, "clientConfig.proxy entries must name a url");
  };
  bool https = url.size() >= 6 && equalsIgnoreCase(std::string_view(url).substr(0, 6), "https:");
  for (const char* key : {https ? "https" : "http", "all"}) {
    if (auto e = it->find(key); e != it->end() && !e->is_null()) return urlOf(*e);
  }
  return std::nullopt;
}

struct FetchRequest {
  std::string method;
  std::string url;
  service::HeaderList headers;
  std::optional<std::string> body;
  long maxRedirections = 10;
  std::optional<long> connectTimeoutMs;
  std::optional<std::string> proxy;
};

FetchRequest parseFetchRequest(const nlohmann::json& config, const Bytes& rawBody,
                               const HttpBridgeOptions& options) {
  FetchRequest r;
  r.url = config["url"].get<std::string>();  // checked by the caller

  if (auto d = config.find("danger"); d != config.end() && !d->is_null()) {
    throw Error("not_allowed", "relaxed certificate checks (danger) are not allowed");
  }
  auto m = config.find("method");
  if (m == config.end() || !m->is_string() || !isToken(m->get_ref<const std::string&>())) {
    throw Error(kInvalidArgument, "clientConfig.method must be an HTTP method name");
  }
  r.method = m->get<std::string>();

  if (auto h = config.find("headers"); h != config.end() && !h->is_null()) {
    if (!h->is_array()) throw Error(kInvalidArgument, "clientConfig.headers must be a list");
    for (const auto& pair : *h) {
      if (!pair.is_array() || pair.size() != 2 || !pair[0].is_string() || !pair[1].is_string()) {
        throw Error(kInvalidArgument, "clientConfig.headers must hold [name, value] text pairs");
      }
      const std::string& name = pair[0].get_ref<const std::string&>();
      const std::string& value = pair[1].get_ref<const std::string&>();
      if (!isToken(name) || !isHeaderValue(value)) {
        throw Error(kInvalidArgument, "invalid request header: " + name);
      }
      r.headers.emplace_back(name, value);
    }
  }

  auto data = config.find("data");
  if (data != config.end() && !data->is_null()) {
    if (!data->is_array()) throw Error(kInvalidArgument, "clientConfig.data must be a byte list");
    if (data->size() > options.maxRequestBodyBytes) {
      throw Error("too_large", "request body exceeds the limit of " +
                                   std::to_string(options.maxRequestBodyBytes) + " bytes");
    }
    std::string body;
    body.reserve(data->size());
    for (const auto& b : *data) {
      if (!b.is_number_integer() || b.get<std::int64_t>() < 0 || b.get<std::int64_t>() > 255) {
        throw Error(kInvalidArgument, "clientConfig.data must hold byte values 0 to 255");
      }
      body.push_back(static_cast<char>(b.get<std::int64_t>()));
    }
    r.body = std::move(body);
  } else if (!rawBody.empty()) {
    if (rawBody.size() > options.maxRequestBodyBytes) {
      throw Error("too_large", "request body exceeds the limit of " +
                                   std::to_string(options.maxRequestBodyBytes) + " bytes");
    }
    r.body = std::string(rawBody.begin(), rawBody.end());
  }

  r.maxRedirections =
      optionalCount(config, "maxRedirections", 1000).value_or(options.defaultMaxRedirections);
  r.connectTimeoutMs = optionalCount(config, "connectTimeout", std::numeric_limits<long>::max());
  r.proxy = proxyFor(config, r.url);

  if (!options.pageOrigin.empty() && !hasHeader(r.headers, "Origin")) {
    r.headers.emplace_back("Origin", options.pageOrigin);
  }
  return r;
}

// One request from start to its last body byte. Shared by the transfer
// thread and the callers that wait on it.
struct Transfer {
  FetchRequest request;
  std::atomic<bool> cancelled{false};

  std::mutex mutex;
  std::condition_variable changed;
  std::optional<ResponseHead> head;
  std::optional<std::string> failure;  // network error description
  bool finished = false;               // the whole body is queued
  bool sending = false;                // a send() waits for the head
  std::deque<std::string> chunks;
  std::size_t queuedBytes = 0;

  std::mutex readMutex;  // one body read at a time, strictly in order

  // Transfer thread only: the response being received.
  std::string statusLine;
  service::HeaderList pendingHeaders;

  void cancel() {
    {
      std::lock_guard lock(mutex);
      cancelled = true;
    }
    changed.notify_all();
  }

  void publishHead(ResponseHead h) {
    {
      std::lock_guard lock(mutex);
      if (head) return;
      head = std::move(h);
    }
    changed.notify_all();
  }

  // Waits while the queue is full; false when the transfer was abandoned.
  bool push(std::string data, std::size_t capacity) {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return queuedBytes < capacity || cancelled; });
    if (cancelled) return false;
    queuedBytes += data.size();
    chunks.push_back(std::move(data));
    lock.unlock();
    changed.notify_all();
    return true;
  }

  void finish(std::optional<std::string> error) {
    {
      std::lock_guard lock(mutex);
      if (error && !failure) failure = std::move(error);
      finished = true;
    }
    changed.notify_all();
  }
};

int parseStatus(const std::string& statusLine, std::string* reason) {
  // "HTTP/1.1 200 OK" or "HTTP/2 204"
  std::size_t sp = statusLine.find(' ');
  if (sp == std::string::npos) return 0;
  int status = 0;
  std::size_t i = sp + 1;
  for (; i < statusLine.size() && std::isdigit(static_cast<unsigned char>(statusLine[i])); ++i) {
    status = status * 10 + (statusLine[i] - '0');
    if (status > 999) return 0;
  }
  if (reason) *reason = std::string(trimAscii(std::string_view(statusLine).substr(i)));
  return status;
}

struct CurlTransfer {
  Transfer* t;
  CURL* easy;
  const HttpBridgeOptions* options;
  bool followRedirects;
  std::optional<std::string> refused;  // why a redirect hop was not sent

  // Runs before every request curl sends, redirect hops included: a hop
  // leaves the scope the first URL was checked against as easily as a
  // first URL could, and would carry the page's headers with it.
  static int onPrerequest(void* user, char*, char*, int, int) {
    auto* self = static_cast<CurlTransfer*>(user);
    char* url = nullptr;
    curl_easy_getinfo(self->easy, CURLINFO_EFFECTIVE_URL, &url);
    try {
      checkHttpScope(self->options->scope, url ? url : "");
    } catch (const Error& e) {
      self->refused = std::string("redirect refused: ") + e.what();
      return CURL_PREREQFUNC_ABORT;
    }
    return CURL_PREREQFUNC_OK;
  }

  static std::size_t onHeader(char* data, std::size_t size, std::size_t n, void* user) {
    auto* self = static_cast<CurlTransfer*>(user);
    std::size_t len = size * n;
    self->header(std::string_view(data, len));
    return self->t->cancelled ? 0 : len;
  }

  void header(std::string_view line) {
    {
      std::lock_guard lock(t->mutex);
      if (t->head) return;  // trailers after the body
    }
    if (line.starts_with("HTTP/")) {
      t->statusLine = std::string(trimAscii(line));
      t->pendingHeaders.clear();
      return;
    }
    if (trimAscii(line).empty()) {
      endOfHeaders();
      return;
    }
    if ((line[0] == ' ' || line[0] == '\t') && !t->pendingHeaders.empty()) {
      t->pendingHeaders.back().second +=
          " " + std::string(trimAscii(line));  // obsolete line folding
      return;
    }
    std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) return;
    t->pendingHeaders.emplace_back(trimAscii(line.substr(0, colon)),
                                   trimAscii(line.substr(colon + 1)));
  }

  void endOfHeaders() {
    std::string reason;
    int status = parseStatus(t->statusLine, &reason);
    if (status >= 100 && status < 200) return;  // interim responses
    bool redirect =
        status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
    if (followRedirects && redirect && hasHeader(t->pendingHeaders, "Location")) return;
    publish(status, std::move(reason));
  }

  void publish(int status, std::string reason) {
    ResponseHead h;
    h.status = status;
    h.statusText = reason.empty() ? service::reasonPhrase(status) : std::move(reason);
    char* effective = nullptr;
    curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &effective);
    h.url = effective ? effective : t->request.url;
    h.headers = std::move(t->pendingHeaders);
    t->publishHead(std::move(h));
  }

  static std::size_t onBody(char* data, std::size_t size, std::size_t n, void* user) {
    auto* self = static_cast<CurlTransfer*>(user);
    std::size_t len = size * n;
    self->ensureHead();
    if (len == 0) return 0;
    return self->t->push(std::string(data, len), self->options->bodyQueueBytes) ? len : 0;
  }

  // A response without a proper header block still needs a head.
  void ensureHead() {
    {
      std::lock_guard lock(t->mutex);
      if (t->head) return;
    }
    long code = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &code);
    std::string reason;
    parseStatus(t->statusLine, &reason);
    publish(static_cast<int>(code), std::move(reason));
  }

  static int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<CurlTransfer*>(user)->t->cancelled ? 1 : 0;
  }
};

struct SlistDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

void runCurl(Transfer& t, const HttpBridgeOptions& options) {
  const FetchRequest& r = t.request;
  CURL* easy = curl_easy_init();
  if (!easy) {
    t.finish("cannot create an HTTP transfer");
    return;
  }
  std::unique_ptr<curl_slist, SlistDeleter> headers;
  auto addHeader = [&](const std::string& line) {
    headers.reset(curl_slist_append(headers.release(), line.c_str()));
  };
  for (const auto& [name, value] : r.headers) {
    // curl drops "Name:" lines; "Name;" sends a header with an empty value.
    addHeader(value.empty() ? name + ";" : name + ": " + value);
  }
  if (!hasHeader(r.headers, "Expect")) addHeader("Expect:");
  if (!hasHeader(r.headers, "Accept")) addHeader("Accept: */*");

  CurlTransfer ct{&t, easy, &options, r.maxRedirections > 0};
  char errorBuffer[CURL_ERROR_SIZE] = {0};

  curl_easy_setopt(easy, CURLOPT_URL, r.url.c_str());
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errorBuffer);
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, ct.followRedirects ? 1L : 0L);
  curl_easy_setopt(easy, CURLOPT_MAXREDIRS, r.maxRedirections);
  curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  curl_easy_setopt(easy, CURLOPT_TCP_KEEPALIVE, 1L);
  if (!hasHeader(r.headers, "User-Agent")) {
    curl_easy_setopt(easy, CURLOPT_USERAGENT, options.userAgent.c_str());
  }
  if (r.connectTimeoutMs) curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, *r.connectTimeoutMs);
  if (r.proxy) curl_easy_setopt(easy, CURLOPT_PROXY, r.proxy->c_str());

  if (r.method == "GET" && !r.body) {
    curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
  } else if (r.method == "HEAD" && !r.body) {
    curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
  } else {
    if (r.body || r.method == "POST") {
      const std::string& body = r.body ? *r.body : std::string();
      curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
      curl_easy_setopt(easy, CURLOPT_POSTFIELDS, r.body ? r.body->data() : "");
    }
    // A plain POST keeps curl's own method handling on 301/302/303.
    if (r.method != "POST") curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, r.method.c_str());
  }
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &CurlTransfer::onHeader);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, &ct);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &CurlTransfer::onBody);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &ct);
  curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &CurlTransfer::onProgress);
  curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &ct);
  curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(easy, CURLOPT_PREREQFUNCTION, &CurlTransfer::onPrerequest);
  curl_easy_setopt(easy, CURLOPT_PREREQDATA, &ct);

  CURLcode rc = curl_easy_perform(easy);
  if (rc == CURLE_OK) {
    ct.ensureHead();
    t.finish(std::nullopt);
  } else if (t.cancelled) {
    t.finish(std::nullopt);
  } else if (ct.refused) {
    t.finish(ct.refused);
  } else {
    t.finish(errorBuffer[0] ? std::string(errorBuffer) : std::string(curl_easy_strerror(rc)));
  }
  curl_easy_cleanup(easy);
}

// The path and query of `url`, as the service's handlers expect the target.
std::string targetOf(const std::string& url) {
  CURLU* u = curl_url();
  std::string target = "/";
  if (u && curl_url_set(u, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK) {
    char* path = nullptr;
    if (curl_url_get(u, CURLUPART_PATH, &path, 0) == CURLUE_OK && path) target = path;
    curl_free(path);
    char* query = nullptr;
    if (curl_url_get(u, CURLUPART_QUERY, &query, 0) == CURLUE_OK && query) {
      target += "?" + std::string(query);
    }
    curl_free(query);
  }
  curl_url_cleanup(u);
  return target;
}

void runEmbedded(Transfer& t, service::Service& svc, const HttpBridgeOptions& options) {
  const FetchRequest& r = t.request;
  service::HttpRequest req{r.method, targetOf(r.url), r.headers, r.body.value_or(""), "in-process"};
  service::HttpResponse resp;
  try {
    resp = svc.handle(req);
  } catch (const std::exception& e) {
    t.finish(std::string("the embedded service failed: ") + e.what());
    return;
  }
  ResponseHead h;
  h.status = resp.status;
  h.statusText = service::reasonPhrase(resp.status);
  h.url = r.url;
  h.headers = std::move(resp.headers);
  t.publishHead(std::move(h));
  if (r.method == "HEAD") {
    t.finish(std::nullopt);
    return;
  }
  try {
    if (resp.stream) {
      bool more = true;
      while (more && !t.cancelled) {
        std::string chunk;
        more = resp.stream(chunk);
        if (!chunk.empty() && !t.push(std::move(chunk), options.bodyQueueBytes)) break;
      }
    } else {
      for (std::size_t at = 0; at < resp.body.size() && !t.cancelled; at += options.maxChunkBytes) {
        if (!t.push(resp.body.substr(at, options.maxChunkBytes), options.bodyQueueBytes)) break;
      }
    }
  } catch (const std::exception& e) {
    t.finish(std::string("the embedded service failed: ") + e.what());
    return;
  }
  t.finish(std::nullopt);
}

}  // namespace

nlohmann::json toJson(const ResponseHead& head) {
  nlohmann::json headers = nlohmann::json::array();
  for (const auto& [name, value] : head.headers) headers.push_back({name, value});
  return {{"status", head.status},
          {"statusText", head.statusText},
          {"url", head.url},
          {"headers", std::move(headers)},
          {"rid", head.bodyId}};
}

struct HttpBridge::State {
  HttpBridgeOptions options;
  std::mutex mutex;
  std::condition_variable idle;
  std::map<std::uint64_t, std::shared_ptr<Transfer>> requests;
  std::map<std::uint64_t, std::shared_ptr<Transfer>> bodies;
  std::set<std::shared_ptr<Transfer>> running;
  std::uint64_t nextId = 1;
  bool stopped = false;

  std::shared_ptr<Transfer> lookup(std::map<std::uint64_t, std::shared_ptr<Transfer>>& table,
                                   std::uint64_t id, const char* what) {
    std::lock_guard lock(mutex);
    auto it = table.find(id);
    if (it == table.end()) {
      throw Error("unknown_id", std::string("no ") + what + " with id " + std::to_string(id));
    }
    return it->second;
  }

  void release(std::map<std::uint64_t, std::shared_ptr<Transfer>>& table, std::uint64_t id) {
    std::lock_guard lock(mutex);
    table.erase(id);
  }
};

HttpBridge::HttpBridge(HttpBridgeOptions options) : state_(std::make_shared<State>()) {
  initCurlOnce();
  state_->options = std::move(options);
}

HttpBridge::~HttpBridge() {
  shutdown();
  std::unique_lock lock(state_->mutex);
  state_->idle.wait(lock, [&] { return state_->running.empty(); });
}

void HttpBridge::shutdown() {
  std::vector<std::shared_ptr<Transfer>> all;
  {
    std::lock_guard lock(state_->mutex);
    state_->stopped = true;
    all.assign(state_->running.begin(), state_->running.end());
    for (auto& [id, t] : state_->requests) all.push_back(t);
    for (auto& [id, t] : state_->bodies) all.push_back(t);
    state_->requests.clear();
    state_->bodies.clear();
  }
  for (auto& t : all) t->cancel();
}

std::uint64_t HttpBridge::fetch(const nlohmann::json& clientConfig, const Bytes& rawBody) {
  if (!clientConfig.is_object()) {
    throw Error(kInvalidArgument, "argument 'clientConfig' must be an object");
  }
  auto url = clientConfig.find("url");
  if (url == clientConfig.end() || !url->is_string()) {
    throw Error(kInvalidArgument, "clientConfig.url must be a string");
  }
  checkHttpScope(state_->options.scope, url->get<std::string>());

  auto t = std::make_shared<Transfer>();
  t->request = parseFetchRequest(clientConfig, rawBody, state_->options);
  bool embedded = state_->options.embeddedService &&
                  isSameOrigin(state_->options.scope.apiBase, t->request.url);

  std::uint64_t id;
  {
    std::lock_guard lock(state_->mutex);
    if (state_->stopped) throw Error("cancelled", kCancelled);
    id = state_->nextId++;
    state_->requests.emplace(id, t);
    state_->running.insert(t);
  }
  std::thread([state = state_, t, embedded] {
    if (embedded) {
      runEmbedded(*t, *state->options.embeddedService, state->options);
    } else {
      runCurl(*t, state->options);
    }
    std::lock_guard lock(state->mutex);
    state->running.erase(t);
    state->idle.notify_all();
  }).detach();
  return id;
}

ResponseHead HttpBridge::send(std::uint64_t requestId) {
  std::shared_ptr<Transfer> t = state_->lookup(state_->requests, requestId, "request");
  ResponseHead head;
  {
    std::unique_lock lock(t->mutex);
    if (t->sending)
      throw Error("unknown_id", "request " + std::to_string(requestId) + " is being sent");
    t->sending = true;
    t->changed.wait(lock, [&] { return t->head || t->finished || t->cancelled; });
    if (t->cancelled) throw Error("cancelled", kCancelled);
    if (!t->head) {
      std::string failure = t->failure.value_or("the response ended without a head");
      lock.unlock();
      state_->release(state_->requests, requestId);
      throw Error("network", failure);
    }
    head = *t->head;
  }
  std::lock_guard lock(state_->mutex);
  state_->requests.erase(requestId);
  if (state_->stopped) {
    t->cancel();
    throw Error("cancelled", kCancelled);
  }
  head.bodyId = state_->nextId++;
  state_->bodies.emplace(head.bodyId, t);
  return head;
}

Bytes HttpBridge::readBody(std::uint64_t bodyId) {
  std::shared_ptr<Transfer> t = state_->lookup(state_->bodies, bodyId, "response body");
  std::lock_guard reading(t->readMutex);
  Bytes out;
  std::optional<std::string> failure;
  {
    std::unique_lock lock(t->mutex);
    t->changed.wait(lock, [&] { return !t->chunks.empty() || t->finished || t->cancelled; });
    if (t->cancelled) throw Error("cancelled", kCancelled);
    if (!t->chunks.empty()) {
      while (!t->chunks.empty() && (out.empty() || out.size() + t->chunks.front().size() <=
                                                       state_->options.maxChunkBytes)) {
        const std::string& c = t->chunks.front();
        out.insert(out.end(), c.begin(), c.end());
        t->queuedBytes -= c.size();
        t->chunks.pop_front();
      }
      lock.unlock();
      t->changed.notify_all();
      out.push_back(0);
      return out;
    }
    failure = t->failure;
  }
  state_->release(state_->bodies, bodyId);
  if (failure) throw Error("network", *failure);
  return Bytes{1};
}

void HttpBridge::cancel(std::uint64_t requestId) {
  std::shared_ptr<Transfer> t = state_->lookup(state_->requests, requestId, "request");
  state_->release(state_->requests, requestId);
  t->cancel();
}

void HttpBridge::cancelBody(std::uint64_t bodyId) {
  std::shared_ptr<Transfer> t = state_->lookup(state_->bodies, bodyId, "response body");
  state_->release(state_->bodies, bodyId);
  t->cancel();
}

}  // namespace mirel::host
