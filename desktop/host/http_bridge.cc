/*
 * Carries out the interface's HTTP requests on background threads and hands results back through
 * numeric ids. fetch checks the URL, parses clientConfig into a FetchRequest, registers a shared
 * Transfer under a request id and starts a detached thread that runs either libcurl or the
 * embedded service. That thread publishes the head and pushes body pieces into the Transfer's
 * bounded queue. send waits for the head and moves the Transfer from the request table to the body
 * table under a new id, and readBody drains the queue. State, shared with every thread, holds both
 * tables, the running set and the stopped flag.
 */
#include "desktop/host/http_bridge.h"

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

#include "core/base/ascii.h"
#include "core/base/http_client.h"
#include "core/error.h"
#include "service/service.h"

namespace mirel::host {
namespace {

const char* const kCancelled = "Request cancelled";

// Names match in any case, so a caller's "origin" or "accept" suppresses the defaults added later.
bool hasHeader(const service::HeaderList& headers, std::string_view name) {
  return std::any_of(headers.begin(), headers.end(),
                     [&](const auto& h) { return equalsIgnoreCase(h.first, name); });
}

// A non-negative integer argument; huge values are clamped to `cap`.
std::optional<long> optionalCount(const nlohmann::json& config, const char* field, long cap) {
  // Missing or null gives nullopt so the caller's default applies. Unsigned is tried first because
  // nlohmann stores non-negative parsed integers as unsigned. With cap 1000, maxRedirections 5000
  // becomes 1000; negatives, floats and other types throw.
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
  // An https URL looks up "https" then "all"; any other URL looks up "http" then "all". The scheme
  // is a case-insensitive prefix test on "https:". Null entries are skipped as if absent.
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

  // Any non-null danger value is refused, whatever it holds.
  if (auto d = config.find("danger"); d != config.end() && !d->is_null()) {
    throw Error("not_allowed", "relaxed certificate checks (danger) are not allowed");
  }
  auto m = config.find("method");
  // The method is kept exactly as given, with no case folding.
  if (m == config.end() || !m->is_string() || !isHttpToken(m->get_ref<const std::string&>())) {
    throw Error(kInvalidArgument, "clientConfig.method must be an HTTP method name");
  }
  r.method = m->get<std::string>();

  if (auto h = config.find("headers"); h != config.end() && !h->is_null()) {
    if (!h->is_array()) throw Error(kInvalidArgument, "clientConfig.headers must be a list");
    // Header order and duplicates are kept as given.
    for (const auto& pair : *h) {
      if (!pair.is_array() || pair.size() != 2 || !pair[0].is_string() || !pair[1].is_string()) {
        throw Error(kInvalidArgument, "clientConfig.headers must hold [name, value] text pairs");
      }
      const std::string& name = pair[0].get_ref<const std::string&>();
      const std::string& value = pair[1].get_ref<const std::string&>();
      if (!isHttpToken(name) || !isHttpFieldValue(value)) {
        throw Error(kInvalidArgument, "invalid request header: " + name);
      }
      r.headers.emplace_back(name, value);
    }
  }

  // A data list wins over rawBody. Its length is checked before any element is read; each element
  // becomes one byte, so [0, 255] gives a two-byte body.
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

  // connectTimeout stays unset when omitted, so runCurl leaves connectTimeout alone.
  r.maxRedirections =
      optionalCount(config, "maxRedirections", 1000).value_or(options.defaultMaxRedirections);
  r.connectTimeoutMs = optionalCount(config, "connectTimeout", std::numeric_limits<long>::max());
  r.proxy = proxyFor(config, r.url);

  // An empty pageOrigin adds nothing.
  if (!options.pageOrigin.empty() && !hasHeader(r.headers, "Origin")) {
    r.headers.emplace_back("Origin", options.pageOrigin);
  }
  return r;
}

// One request from start to its last body byte. Shared by the transfer
// thread and the callers that wait on it.
struct Transfer {
  FetchRequest request;
  // Atomic so the client's callbacks and the embedded loop can poll it without the mutex; cancel
  // still writes it under the mutex, so waiters on changed cannot miss it.
  std::atomic<bool> cancelled{false};

  std::mutex mutex;
  // One condition serves every change (head, push, pop, finish, cancel); each waiter rechecks its
  // own predicate.
  std::condition_variable changed;
  std::optional<ResponseHead> head;
  std::optional<std::string> failure;  // network error description
  bool finished = false;               // the whole body is queued
  bool sending = false;                // a send() waits for the head
  std::deque<std::string> chunks;
  // Bytes in chunks: push adds, readBody subtracts.
  std::size_t queuedBytes = 0;

  std::mutex readMutex;  // one body read at a time, strictly in order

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
    // The test is made before adding, so the queue can overshoot: with 1024 KiB capacity and 900
    // KiB queued, a 512 KiB piece is still taken, giving 1412 KiB.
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
      // The first error wins; finished is set on failure too, so waiting readers wake and see it.
      if (error && !failure) failure = std::move(error);
      finished = true;
    }
    changed.notify_all();
  }
};

// Runs one transfer on its thread: the head callback publishes the head, the body callback pushes
// each piece and blocks while the queue is full, and finish records the outcome.
void runCurl(Transfer& t, const HttpBridgeOptions& options) {
  const FetchRequest& r = t.request;
  HttpClientOptions client;
  // The first URL was checked by fetch(); a redirect hop leaves the scope as
  // easily as a first URL could, and would carry the page's headers with it.
  client.checkUrl = [&options](const std::string& url) {
    try {
      checkHttpScope(options.scope, url);
    } catch (const Error& e) {
      // The "redirect refused: " prefix tells a refused hop apart from a first-URL scope error.
      throw Error("network", std::string("redirect refused: ") + e.what());
    }
  };
  // The scope, not the address, decides where the interface may go: the
  // page's own origin and the user's proxy included.
  client.guardAddresses = false;
  client.proxy = r.proxy.value_or("");
  client.environmentProxy = true;
  client.timeout = std::chrono::milliseconds(0);  // bodies stream as long as they are read
  if (r.connectTimeoutMs) client.connectTimeout = std::chrono::milliseconds(*r.connectTimeoutMs);
  client.maxResponseBytes = 0;
  // maxRedirections 0 turns following off; the cast fits int because the count was capped at 1000
  // or came from defaultMaxRedirections.
  client.followRedirects = r.maxRedirections > 0;
  client.maxRedirects = static_cast<int>(r.maxRedirections);
  client.cancelled = [&t] { return t.cancelled.load(); };

  HttpClientRequest request{r.method, r.url, r.headers, r.body};
  // Defaults go into the copy that is sent, not into the stored request.
  if (!hasHeader(r.headers, "Accept")) request.headers.emplace_back("Accept", "*/*");
  if (!hasHeader(r.headers, "User-Agent"))
    request.headers.emplace_back("User-Agent", options.userAgent);
  try {
    HttpClient(std::move(client))
        .perform(
            request,
            [&t](const HttpClientHead& head) {
              // An empty reason phrase, as under HTTP/2, is replaced by the standard phrase for
              // the status; bodyId stays 0 until send assigns one.
              t.publishHead({head.status,
                             head.reason.empty() ? service::reasonPhrase(head.status) : head.reason,
                             head.url, head.headers, 0});
              return !t.cancelled;
            },
            [&t, &options](std::string_view piece) {
              return t.push(std::string(piece), options.bodyQueueBytes);
            });
    t.finish(std::nullopt);
  } catch (const HttpClientError& e) {
    // After a cancel the client's error is the abort itself, so no failure is recorded; otherwise
    // its detail, or its message when the detail is empty, becomes the text later raised as
    // "network".
    t.finish(t.cancelled ? std::nullopt
                         : std::optional<std::string>(e.detail().empty() ? e.what() : e.detail()));
  } catch (const std::exception& e) {
    t.finish(t.cancelled ? std::nullopt : std::optional<std::string>(e.what()));
  }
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

// Answers a same-origin request in-process: one svc.handle call builds the response, then the head
// is published and the body goes through the same queue, from the stream callback or cut from
// resp.body.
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
  // A HEAD response gets no body even when the service filled one.
  if (r.method == "HEAD") {
    t.finish(std::nullopt);
    return;
  }
  try {
    if (resp.stream) {
      bool more = true;
      while (more && !t.cancelled) {
        std::string chunk;
        // Empty pieces are not queued; the loop ends when the stream returns false, on cancel, or
        // when push refuses.
        more = resp.stream(chunk);
        if (!chunk.empty() && !t.push(std::move(chunk), options.bodyQueueBytes)) break;
      }
    } else {
      // With the 256 KiB default, a 600 KiB body goes as 256, 256 and 88 KiB.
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

// Shared with every transfer thread, so a thread that runs on after a call has returned still has
// valid options. A Transfer sits in requests from fetch until send, then in bodies until its end
// is read or it is cancelled; running holds it while its thread works.
struct HttpBridge::State {
  HttpBridgeOptions options;
  std::mutex mutex;
  std::condition_variable idle;
  std::map<std::uint64_t, std::shared_ptr<Transfer>> requests;
  std::map<std::uint64_t, std::shared_ptr<Transfer>> bodies;
  std::set<std::shared_ptr<Transfer>> running;
  // Request and body ids share this counter, so no id names both.
  std::uint64_t nextId = 1;
  bool stopped = false;

  // The shared_ptr copy keeps the Transfer alive across a concurrent release of its id.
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
  state_->options = std::move(options);
}

// Waits until every transfer thread has erased itself from running.
HttpBridge::~HttpBridge() {
  shutdown();
  std::unique_lock lock(state_->mutex);
  state_->idle.wait(lock, [&] { return state_->running.empty(); });
}

// Cancelling happens after the lock is released, since cancel takes each Transfer's own mutex.
// Cleared tables make later send, readBody and cancel fail with unknown_id.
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
  // The scope is checked before the other fields, so an out-of-scope URL reports its scope error
  // even when the rest is malformed.
  checkHttpScope(state_->options.scope, url->get<std::string>());

  auto t = std::make_shared<Transfer>();
  t->request = parseFetchRequest(clientConfig, rawBody, state_->options);
  bool embedded = state_->options.embeddedService &&
                  isSameOrigin(state_->options.scope.apiBase, t->request.url);

  std::uint64_t id;
  {
    std::lock_guard lock(state_->mutex);
    // Tested under the lock that registers the id, so nothing is added after shutdown has
    // collected the running set.
    if (state_->stopped) throw Error("cancelled", kCancelled);
    id = state_->nextId++;
    state_->requests.emplace(id, t);
    state_->running.insert(t);
  }
  // The thread keeps its own copies of state and t; it notifies idle after leaving running so the
  // destructor's wait can end.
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

// sending allows one waiting send per request; a second call fails rather than competing for the
// body id. If the transfer ended without a head, the request id is released and the failure is
// raised as "network".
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
  // shutdown may have run during the wait; the transfer is then cancelled instead of being
  // registered as a body.
  if (state_->stopped) {
    t->cancel();
    throw Error("cancelled", kCancelled);
  }
  head.bodyId = state_->nextId++;
  state_->bodies.emplace(head.bodyId, t);
  return head;
}

// readMutex keeps concurrent reads of one body from splitting its pieces. The body id is released
// only once the queue is empty and the transfer finished, returning 1 or raising the recorded
// failure.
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
      // The first piece is always taken whole, even above maxChunkBytes; more are joined while the
      // total fits. With a 256 KiB limit and three 100 KiB pieces, one read returns 200 KiB.
      while (!t->chunks.empty() && (out.empty() || out.size() + t->chunks.front().size() <=
                                                       state_->options.maxChunkBytes)) {
        const std::string& c = t->chunks.front();
        out.insert(out.end(), c.begin(), c.end());
        t->queuedBytes -= c.size();
        t->chunks.pop_front();
      }
      lock.unlock();
      // The drop in queuedBytes may unblock a push waiting in the transfer thread.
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

// The id is released before cancelling, so it cannot be found again while the thread winds down.
void HttpBridge::cancel(std::uint64_t requestId) {
  std::shared_ptr<Transfer> t = state_->lookup(state_->requests, requestId, "request");
  state_->release(state_->requests, requestId);
  t->cancel();
}

// A readBody already waiting on this body wakes and raises cancelled.
void HttpBridge::cancelBody(std::uint64_t bodyId) {
  std::shared_ptr<Transfer> t = state_->lookup(state_->bodies, bodyId, "response body");
  state_->release(state_->bodies, bodyId);
  t->cancel();
}

}  // namespace mirel::host
