#include "desktop/host/loopback_server.h"

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "core/base/ascii.h"
#include "core/error.h"
#include "core/memory.h"
#include "desktop/host/ipc_protocol.h"

namespace mirel::host {
namespace {

constexpr const char* kCookieName = "mirel_token";
constexpr const char* kLoopbackHost = "127.0.0.1";

// Every value of the cookie in every Cookie header of the request.
std::vector<std::string> cookieValues(const httplib::Request& req, std::string_view name) {
  // Only an exact name match counts: "a=1; mirel_token=ab" yields {"ab"}. A name that merely
  // begins with the cookie name, such as "mirel_token2=x", yields nothing. Every match from every
  // header is returned, so any one of them may carry the valid token.
  std::vector<std::string> out;
  auto [it, end] = req.headers.equal_range("Cookie");
  for (; it != end; ++it) {
    std::string_view rest = it->second;
    while (!rest.empty()) {
      const auto semi = rest.find(';');
      const std::string_view pair = trimAscii(rest.substr(0, semi), kHttpWhitespace);
      rest = semi == std::string_view::npos ? std::string_view{} : rest.substr(semi + 1);
      const auto eq = pair.find('=');
      if (eq != std::string_view::npos && pair.compare(0, eq, name) == 0) {
        out.emplace_back(pair.substr(eq + 1));
      }
    }
  }
  return out;
}

// The request target without its "token" query parameters, as a path on
// this server (never "//host", which a browser would read as another site).
// Browsers read a backslash in a path as "/" and drop tabs and line breaks,
// so "/\evil.example/" would name another host too: backslashes and control
// characters are dropped from the whole target before the leading slashes
// of its path collapse.
std::string targetWithoutToken(std::string target) {
  // Example: "//\evil.example/x?token=abc&p=1" loses its backslash, its path "//evil.example/x"
  // collapses to "/evil.example/x", and the query keeps only "p=1", giving "/evil.example/x?p=1".
  std::erase_if(target, [](char c) {
    return c == '\\' || static_cast<unsigned char>(c) < 0x20 || c == '\x7f';
  });
  const auto q = target.find('?');
  std::string path = target.substr(0, q);
  const auto firstNonSlash = path.find_first_not_of('/');
  path = "/" + (firstNonSlash == std::string::npos ? std::string() : path.substr(firstNonSlash));
  if (q == std::string::npos) return path;
  std::string kept;
  std::string_view query = std::string_view(target).substr(q + 1);
  while (true) {
    const auto amp = query.find('&');
    const std::string_view param = query.substr(0, amp);
    // A parameter without '=' is its own name, so a bare "token" is dropped too. Empty parameters
    // from "&&" or a trailing '&' are dropped as well.
    const std::string_view name = param.substr(0, param.find('='));
    if (!param.empty() && name != "token") {
      if (!kept.empty()) kept += '&';
      kept += param;
    }
    if (amp == std::string_view::npos) break;
    query = query.substr(amp + 1);
  }
  return kept.empty() ? path : path + "?" + kept;
}

std::string dumpJson(const nlohmann::json& value) {
  // Compact output puts no line breaks between values, and invalid UTF-8 in a string becomes
  // U+FFFD instead of throwing.
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void refuse(httplib::Response& res, int status, const std::string& message) {
  res.status = status;
  res.set_header("Cache-Control", "no-store");
  res.set_content(message + "\n", "text/plain");
}

void send(httplib::Response& res, const IpcResponse& answer) {
  res.status = answer.status;
  for (const auto& [name, value] : answer.headers) res.set_header(name, value);
  res.set_content(answer.body, answer.contentType);
}

// A request made by another page on the same site (another local server),
// or from another site, for what only the application's own pages may read.
bool foreignFetch(const httplib::Request& req) {
  // When the header is absent the request is allowed, as fetchSiteAllowed() treats nullopt.
  return !fetchSiteAllowed(req.has_header("Sec-Fetch-Site")
                               ? std::optional<std::string>(req.get_header_value("Sec-Fetch-Site"))
                               : std::nullopt);
}

void refuseForeignFetch(httplib::Response& res) {
  refuse(res, 403, "Forbidden: open this address directly in the browser");
}

}  // namespace

bool isAppDocument(const ResolvedContent& content) {
  return content.contentType.starts_with("text/html");
}

const std::vector<std::pair<std::string, std::string>>& documentHeaders() {
  static const std::vector<std::pair<std::string, std::string>> headers = {
      {"Content-Security-Policy", "frame-ancestors 'self'"},
      {"X-Frame-Options", "DENY"},
  };
  return headers;
}

bool fetchSiteAllowed(const std::optional<std::string>& secFetchSite) {
  return !secFetchSite || *secFetchSite == "same-origin" || *secFetchSite == "none";
}

std::string hostPrefsScript(const PrefsSnapshot& prefs) {
  // With no snapshot function, host.js carries only the configuration.
  if (!prefs) return {};
  nlohmann::json snapshot = nlohmann::json::object();
  try {
    snapshot = prefs();
  } catch (const std::exception& e) {
    // The page still starts, with defaults; the values themselves are never logged.
    std::fprintf(stderr, "Mirel: the local settings could not be read: %s\n", e.what());
  }
  std::string text = dumpJson(snapshot);
  std::string out = "window.__MIREL_PREFS__ = ";
  out.reserve(out.size() + text.size() + 3);
  for (char c : text) {
    if (c == '<') {
      out += "\\u003c";
    } else {
      out += c;
    }
  }
  out += ";\n";
  return out;
}

nlohmann::json loopbackConfig(const std::string& apiBase, const std::string& storageDomain,
                              const std::string& version) {
  return {{"platform", "desktop-host"},
          {"transport", "loopback"},
          {"apiBase", apiBase},
          {"storageDomain", storageDomain},
          {"version", version}};
}

struct LoopbackServer::Impl {
  // Records queued by deliver() and drained, under the mutex, by this stream's content provider.
  struct Stream {
    std::deque<std::string> pending;
  };

  const ContentTable& content;
  InvokeFunction invoke;
  nlohmann::json config;
  LoopbackOptions options;
  // One token for the server's whole life; startUrl() and every cookie carry this value.
  std::string token = newIpcToken();
  int port = 0;
  httplib::Server server;
  std::thread thread;
  // Set when the listening loop returns, including when it fails at once, so that start() stops
  // waiting.
  std::atomic<bool> listenEnded{false};

  std::mutex mutex;  // guards streams and stopping
  std::condition_variable wake;
  std::vector<std::shared_ptr<Stream>> streams;
  bool stopping = false;

  Impl(const ContentTable& c, InvokeFunction i, nlohmann::json cfg, LoopbackOptions o)
      : content(c), invoke(std::move(i)), config(std::move(cfg)), options(o) {}

  // Any other Host name gets 421, even one that resolves to 127.0.0.1. Before start() the port is
  // 0, so no Host matches.
  bool hostAllowed(const httplib::Request& req) const {
    const std::string host = req.get_header_value("Host");
    const std::string suffix = ":" + std::to_string(port);
    return host == kLoopbackHost + suffix || host == "localhost" + suffix;
  }

  bool originAllowed(const httplib::Request& req) const {
    const std::string origin = req.get_header_value("Origin");
    const std::string suffix = ":" + std::to_string(port);
    return origin == "http://" + (kLoopbackHost + suffix) || origin == "http://localhost" + suffix;
  }

  bool tokenPresented(const httplib::Request& req) const {
    if (req.has_header(kIpcTokenHeader) &&
        ipcTokenMatches(req.get_header_value(kIpcTokenHeader), token)) {
      return true;
    }
    for (const std::string& value : cookieValues(req, kCookieName)) {
      if (ipcTokenMatches(value, token)) return true;
    }
    return false;
  }

  // The checks run in this order on every request. The token query is handled before the cookie
  // check, so a first visit without a cookie still gets its cookie. Handled ends the request with
  // the answer set here; Unhandled passes it on to the routes.
  httplib::Server::HandlerResponse gate(const httplib::Request& req, httplib::Response& res) {
    using R = httplib::Server::HandlerResponse;
    // httplib compresses every text answer the client will take, with brotli at
    // its slowest setting: over a second for the interface bundle and tens of
    // milliseconds per command answer, for nothing over 127.0.0.1. It offers no
    // switch, so the offer is withdrawn here; the request object is the
    // server's own, only handed to us as const.
    const_cast<httplib::Request&>(req).headers.erase("Accept-Encoding");
    if (!hostAllowed(req)) {
      refuse(res, 421, "Misdirected request");
      return R::Handled;
    }
    if (req.has_param("token")) {
      if (!ipcTokenMatches(req.get_param_value("token"), token)) {
        refuse(res, 403, "Forbidden");
        return R::Handled;
      }
      // The cookie is HttpOnly, so page scripts cannot read the token. After the redirect the
      // token no longer appears in the address.
      res.status = 302;
      res.set_header("Set-Cookie", std::string(kCookieName) + "=" + token +
                                       "; Path=/; HttpOnly; SameSite=Strict");
      res.set_header("Location", targetWithoutToken(req.target));
      res.set_header("Cache-Control", "no-store");
      return R::Handled;
    }
    if (!tokenPresented(req)) {
      refuse(res, 403, "Forbidden");
      return R::Handled;
    }
    if (req.method != "GET" && req.method != "HEAD" && !originAllowed(req)) {
      refuse(res, 403, "Forbidden");
      return R::Handled;
    }
    return R::Unhandled;
  }

  // A body that cannot be decoded answers 400 before anything runs. Otherwise this pool thread
  // blocks in future.get() until invoke reports.
  void serveIpc(const httplib::Request& req, httplib::Response& res) {
    Call call;
    try {
      call = decodeIpcCall({req.get_header_value("Content-Type"),
                            req.get_header_value(kIpcCommandHeader),
                            req.get_header_value(kIpcArgsHeader), req.body});
    } catch (const Error& bad) {
      send(res, encodeIpcRefusal(400, bad.code(), bad.what()));
      return;
    }
    // The promise is shared because the callback may be copied and run on another thread after
    // invoke returns. A second report, or a throw after the first report, finds the value already
    // set and is ignored.
    auto promise = std::make_shared<std::promise<CallResult>>();
    std::future<CallResult> future = promise->get_future();
    try {
      invoke(std::move(call), [promise](CallResult result) {
        try {
          promise->set_value(std::move(result));
        } catch (const std::future_error&) {
          // A second report of the same call; the first one answered.
        }
      });
    } catch (const std::exception& e) {
      try {
        promise->set_value(CallResult::failure(kInternal, e.what()));
      } catch (const std::future_error&) {
      }
    }
    send(res, encodeIpcResult(future.get()));
    // A large call leaves millions of freed blocks behind; this server lives long.
    if (req.body.size() + res.body.size() >= kLargeWorkBytes) releaseFreedMemory();
  }

  // httplib calls the provider again and again, with `offset` equal to the bytes sent so far. The
  // stream is listed before the provider starts, so deliver() reaches it from the first call on.
  void serveEvents(const httplib::Request& req, httplib::Response& res) {
    if (foreignFetch(req)) {
      refuseForeignFetch(res);
      return;
    }
    auto stream = std::make_shared<Stream>();
    {
      std::lock_guard lock(mutex);
      streams.push_back(stream);
    }
    res.set_header("Cache-Control", "no-store");
    res.set_chunked_content_provider(
        "text/event-stream",
        [this, stream](std::size_t offset, httplib::DataSink& sink) {
          std::string out;
          {
            std::unique_lock lock(mutex);
            // The first comment tells the client at once that the stream is open.
            if (offset > 0) {
              wake.wait_for(lock, options.keepAliveInterval,
                            [&] { return stopping || !stream->pending.empty(); });
            }
            // Ending the response here lets server.stop() and the thread join finish, instead of
            // leaving them waiting on a pool thread that holds this stream. The lock is dropped
            // before the sink writes.
            if (stopping) {
              lock.unlock();
              sink.done();
              return true;
            }
            if (offset == 0) out = ": connected\n\n";
            // dumpJson output has no line breaks, so each record fits on one data: line.
            for (const std::string& data : stream->pending) out += "data: " + data + "\n\n";
            stream->pending.clear();
          }
          // When nothing is pending after the wait, a comment still goes out. A failed write
          // returns false, which ends the stream and runs the release callback that removes it
          // from the list.
          if (out.empty()) out = ": keep-alive\n\n";
          return sink.write(out.data(), out.size());
        },
        [this, stream](bool) {
          std::lock_guard lock(mutex);
          std::erase(streams, stream);
        });
  }

  void serveContent(const httplib::Request& req, httplib::Response& res) {
    std::optional<ResolvedContent> found;
    try {
      // A resolve that throws means damaged content (500), while an empty result means the path is
      // unknown (404). Only HTML documents get the foreign-fetch check and the framing headers.
      found = content.resolve(req.target);
    } catch (const std::exception&) {
      refuse(res, 500, "The content table is damaged");
      return;
    }
    if (!found) {
      refuse(res, 404, "Not found");
      return;
    }
    if (isAppDocument(*found)) {
      if (foreignFetch(req)) {
        refuseForeignFetch(res);
        return;
      }
      for (const auto& [name, value] : documentHeaders()) res.set_header(name, value);
    }
    res.set_header("X-Content-Type-Options", "nosniff");
    res.set_content(std::string(found->body.begin(), found->body.end()), found->contentType);
  }

  void serveBook(const httplib::Request& req, httplib::Response& res) {
    if (!options.bookRoute) {
      refuse(res, 404, "Not found");
      return;
    }
    // The query is cut off, but the path stays percent-encoded as the request target carries it.
    std::string path = req.target.substr(0, req.target.find('?'));
    // The whole resource: httplib cuts the requested range out of it.
    RouteAnswer answer = options.bookRoute(path, std::nullopt);
    // Left unset for a whole answer, so that httplib turns it into 206 for a range.
    if (answer.status != 200) res.status = answer.status;
    for (const auto& [name, value] : answer.headers) res.set_header(name, value);
    res.set_content(std::string(answer.body.begin(), answer.body.end()), answer.contentType);
  }

  void serveHostScript(const httplib::Request& req, httplib::Response& res) {
    if (foreignFetch(req)) {
      refuseForeignFetch(res);
      return;
    }
    // no-store makes every page load fetch a fresh settings snapshot.
    res.set_header("Cache-Control", "no-store");
    res.set_content(
        "window.__MIREL_CONFIG__ = " + dumpJson(config) + ";\n" + hostPrefsScript(options.prefs),
        "text/javascript");
  }
};

LoopbackServer::LoopbackServer(const ContentTable& content, InvokeFunction invoke,
                               nlohmann::json config, LoopbackOptions options)
    : impl_(std::make_unique<Impl>(content, std::move(invoke), std::move(config), options)) {
  Impl& s = *impl_;
  // Each open event stream holds a pool thread for as long as it lasts. With at least two threads,
  // one stream cannot take every thread from the command calls.
  const std::size_t threads = std::max<std::size_t>(options.threads, 2);
  s.server.new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
  s.server.set_payload_max_length(options.maxBodyBytes);
  // Headers and body leave in separate writes; without this the body waits for
  // the peer's delayed acknowledgement (tens of milliseconds per answer).
  s.server.set_tcp_nodelay(true);
  // The gate runs before routing, so every route below sees only requests that passed it.
  s.server.set_pre_routing_handler(
      [&s](const httplib::Request& req, httplib::Response& res) { return s.gate(req, res); });
  // Any throw from a handler becomes a plain 500, without its message.
  s.server.set_exception_handler([](const httplib::Request&, httplib::Response& res,
                                    std::exception_ptr) { refuse(res, 500, "Internal error"); });
  s.server.Post(kIpcPath, [&s](const httplib::Request& req, httplib::Response& res) {
    s.serveIpc(req, res);
  });
  s.server.Get("/__mirel/events", [&s](const httplib::Request& req, httplib::Response& res) {
    s.serveEvents(req, res);
  });
  s.server.Get("/__mirel/host.js", [&s](const httplib::Request& req, httplib::Response& res) {
    s.serveHostScript(req, res);
  });
  s.server.Get(R"(/__mirel/book/[\s\S]*)", [&s](const httplib::Request& req,
                                                httplib::Response& res) { s.serveBook(req, res); });
  // httplib tries handlers in the order they were registered, so this catch-all applies only after
  // the /__mirel routes above have failed to match.
  s.server.Get(R"([\s\S]*)", [&s](const httplib::Request& req, httplib::Response& res) {
    s.serveContent(req, res);
  });
}

LoopbackServer::~LoopbackServer() { stop(); }

// The check runs under the mutex, so a server that is already running or already stopped throws
// instead of binding again.
void LoopbackServer::start(int port) {
  Impl& s = *impl_;
  {
    std::lock_guard lock(s.mutex);
    if (s.thread.joinable() || s.stopping) {
      throw Error(kInvalidArgument, "The loopback server can be started only once");
    }
  }
  // With port 0, bind_to_any_port returns the chosen port, and a value of 0 or below means
  // failure. A fixed port is recorded only after it is bound.
  const bool bound = port == 0 ? (s.port = s.server.bind_to_any_port(kLoopbackHost)) > 0
                               : s.server.bind_to_port(kLoopbackHost, port);
  if (!bound) {
    s.port = 0;
    throw Error(kNotAvailable,
                "Cannot listen on " + std::string(kLoopbackHost) + ":" + std::to_string(port));
  }
  if (port != 0) s.port = port;
  s.thread = std::thread([&s] {
    s.server.listen_after_bind();
    s.listenEnded = true;
  });
  // A stop() that came before the listening loop began would find nothing to
  // stop and leave the loop running for ever.
  while (!s.server.is_running() && !s.listenEnded) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// `stopping` is set under the mutex before the notify, so a provider that is about to wait sees
// it. A second call finds the thread already joined and returns after waking no one.
void LoopbackServer::stop() {
  Impl& s = *impl_;
  {
    std::lock_guard lock(s.mutex);
    s.stopping = true;
  }
  s.wake.notify_all();
  s.server.stop();
  if (s.thread.joinable()) s.thread.join();
}

int LoopbackServer::port() const { return impl_->port; }

const std::string& LoopbackServer::token() const { return impl_->token; }

std::string LoopbackServer::origin() const {
  return "http://" + std::string(kLoopbackHost) + ":" + std::to_string(impl_->port);
}

std::string LoopbackServer::startUrl() const { return origin() + "/?token=" + impl_->token; }

void LoopbackServer::deliver(const std::string& windowLabel, const nlohmann::json& record) {
  // Every loopback call runs as "main", so records for any other window have no page here and are
  // dropped.
  if (windowLabel != "main") return;
  const std::string data = dumpJson(record);
  {
    std::lock_guard lock(impl_->mutex);
    // Each open stream gets its own copy of the record. With no stream open, the record is lost.
    for (const auto& stream : impl_->streams) stream->pending.push_back(data);
  }
  impl_->wake.notify_all();
}

}  // namespace mirel::host
