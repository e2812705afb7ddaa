// The companion service: one set of handlers for "/api/", "/storage/" and
// "/sync/", run in-process by the desktop host (the embedded default) or
// behind the standalone `mirel-service` HTTP server.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "service/auth.h"
#include "service/http_message.h"
#include "service/logger.h"
#include "service/routes.h"
#include "service/translate_relay.h"

namespace mirel::service {

struct ServiceOptions {
  // "sqlite:/path/file.db" or a plain path (SQLite, the default), or
  // "postgres://…" once that backend exists.
  std::string databaseUrl;
  std::size_t maxBodyBytes = 32 * 1024 * 1024;
  std::chrono::milliseconds requestTimeout{30000};
  bool allowLoopbackFetch = false;  // lets tests point proxies at 127.0.0.1
  // Turns bearer tokens into accounts; none means routes that need a
  // signed-in user answer 401.
  std::shared_ptr<const Authenticator> authenticator;
  LogSink logSink;  // one line per request; empty writes to stderr
  // Translation upstreams; empty ones make their endpoints answer 501.
  TranslateRelayOptions translate;
  // Placed before the built-in routes, so one with the same path replaces it.
  std::vector<Route> extraRoutes;
};

class Service {
 public:
  // Opens and migrates the database when `databaseUrl` is set (raises
  // mirel::Error when it cannot); without one, storage-backed endpoints
  // answer 503.
  explicit Service(ServiceOptions options);
  ~Service();
  Service(const Service&) = delete;
  Service& operator=(const Service&) = delete;

  // Answers one request; never throws (failures become JSON error responses).
  // Safe to call from many threads at once.
  HttpResponse handle(const HttpRequest& request);

  // The form of `target` that may be logged (see loggedPath in routes.h).
  std::string loggedPath(std::string_view target) const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace mirel::service
