// The loopback mode: the embedded interface served over HTTP on 127.0.0.1
// to an ordinary browser, for machines without a display (mirel-cli serve).
//
// A random per-run token gates every request. The start URL carries it once
// ("/?token=…"); the server answers that with the cookie `mirel_token`
// (HttpOnly, SameSite=Strict) and a redirect to the same URL without it.
// Every request must then carry the cookie or the header `X-Mirel-Token`
// (else 403) and a Host of 127.0.0.1:PORT or localhost:PORT (else 421);
// a POST must also carry the server's own Origin (else 403), which keeps
// other sites and sandboxed frames (opaque origin) from calling commands.
//
// Browsers count every server on 127.0.0.1 as the same site, so the cookie
// also rides on requests made by other local servers' pages. host.js (the
// settings snapshot), the event stream and the application document are
// therefore refused (403) when the request's Sec-Fetch-Site is present and
// is neither "same-origin" nor "none" (typed or bookmarked addresses); the
// document also carries documentHeaders(), so that no other page frames it.
//
//   POST /__mirel/ipc      a call, as JSON {command, args}, or as a raw body
//                          (application/octet-stream) with the headers
//                          X-Mirel-Command and X-Mirel-Args (percent-encoded
//                          JSON). Answers 200 with {ok: true, value} or
//                          {ok: false, code, message}, or with the raw result
//                          bytes and `X-Mirel-Result: bytes`; a malformed
//                          call is 400 with {ok: false, …}.
//   GET  /__mirel/events   Server-Sent Events, one `data:` line per host
//                          event record, with keep-alive comments.
//   GET  /__mirel/host.js  window.__MIREL_CONFIG__ and window.__MIREL_PREFS__
//                          (see hostPrefsScript) for the page.
//   GET  /__mirel/book/…   the book resource route (LoopbackOptions::bookRoute;
//                          404 without one), with Range support.
//   GET  anything else     the content table's resolution of the path, with
//                          Range support.
//
// Calls run as the window "main".
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "desktop/host/content_table.h"
#include "desktop/host/dispatcher.h"

namespace mirel::host {

// Runs a call and reports its result exactly once, on any thread (the
// Dispatcher's `dispatch`).
using InvokeFunction = std::function<void(Call, std::function<void(CallResult)>)>;

// A snapshot of the local key-value settings storage ({key: text}), taken
// for every request of host.js so that the page starts with current values.
using PrefsSnapshot = std::function<nlohmann::json()>;

// `window.__MIREL_PREFS__ = {…};` with the snapshot of `prefs` (an empty
// object when it fails), as JSON in which "<" is written \u003c so that no
// value can end a script element. Empty when `prefs` is not set.
std::string hostPrefsScript(const PrefsSnapshot& prefs);

// Whether an answer of the content table is the application document (an
// HTML page), which both transports send with documentHeaders().
bool isAppDocument(const ResolvedContent& content);

// Headers of the application document: only the application itself may
// frame it (Content-Security-Policy frame-ancestors, and X-Frame-Options for
// browsers without it).
const std::vector<std::pair<std::string, std::string>>& documentHeaders();

// Whether a request with this Sec-Fetch-Site value (none when the header is
// absent, as from older browsers and non-browser clients) may read what only
// the application's own pages may: absent, "same-origin" or "none".
bool fetchSiteAllowed(const std::optional<std::string>& secFetchSite);

// The answer of a route whose content the host does not own: the book
// resource route of core/books (section_server.h) gives one per request.
struct RouteAnswer {
  int status = 200;
  std::string contentType;
  std::vector<std::pair<std::string, std::string>> headers;
  std::vector<std::uint8_t> body;
};

// Answers GET /__mirel/book/…: `path` is the request path, still
// percent-encoded, without the query; `range` the Range header, if any.
using BookRoute =
    std::function<RouteAnswer(const std::string& path, std::optional<std::string> range)>;

struct LoopbackOptions {
  std::size_t maxBodyBytes = std::size_t{64} << 20;    // larger bodies: 413
  std::chrono::milliseconds keepAliveInterval{15000};  // SSE comment when idle
  std::size_t threads = 32;                            // each open event stream holds one
  PrefsSnapshot prefs;                                 // for host.js; none: no snapshot
  BookRoute bookRoute;                                 // GET /__mirel/book/…; none: 404
};

// The object behind window.__MIREL_CONFIG__ in loopback mode.
nlohmann::json loopbackConfig(const std::string& apiBase, const std::string& storageDomain,
                              const std::string& version);

class LoopbackServer : public EventTransport {
 public:
  // `content` must outlive the server. `config` becomes
  // window.__MIREL_CONFIG__ (see loopbackConfig).
  LoopbackServer(const ContentTable& content, InvokeFunction invoke, nlohmann::json config,
                 LoopbackOptions options = {});
  ~LoopbackServer() override;  // stops
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  // Listens on 127.0.0.1:port (0: a free port) and serves on background
  // threads. Raises Error("not_available") when the port cannot be bound.
  // A server starts at most once.
  void start(int port = 0);

  // Ends open event streams, waits for requests in progress, closes the port.
  // Idempotent.
  void stop();

  int port() const;                  // 0 before start
  const std::string& token() const;  // 64 hexadecimal digits
  std::string origin() const;        // "http://127.0.0.1:PORT"
  std::string startUrl() const;      // origin + "/?token=" + token

  // Queues `record` on every open event stream of the window; events for
  // other windows, or with no stream open, are dropped.
  void deliver(const std::string& windowLabel, const nlohmann::json& record) override;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace mirel::host
