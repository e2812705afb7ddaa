// The route table of the companion service. Each endpoint is one Route:
// its path, the methods it takes, whether a signed-in user is required, and
// its handler. Filling in an endpoint means replacing its handler in
// defaultRoutes(); a new endpoint is one more line there.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "service/auth.h"
#include "service/http_message.h"
#include "service/safe_fetch.h"
#include "service/storage.h"

namespace mirel::service {

struct ServiceOptions;

enum class Access {
  kPublic,    // anyone; `principal` is set when a valid token came along
  kSignedIn,  // 401 unless the bearer token is accepted
};

struct RequestContext {
  const HttpRequest& request;
  std::string_view path;   // the target without query string
  std::string_view query;  // after "?", still percent-encoded; empty when none
  std::optional<Principal> principal;
  Storage* storage = nullptr;  // null when the service runs without a database
  const ServiceOptions& options;
};

using RouteHandler = std::function<HttpResponse(const RequestContext&)>;

struct Route {
  std::string path;                  // "/api/health"
  std::vector<std::string> methods;  // HEAD is implied by GET
  Access access = Access::kPublic;
  RouteHandler handler;
  bool subtree = false;  // also answers every path below `path` + "/"
};

// Every endpoint of the service, with 501 placeholders for those that are
// not implemented yet.
std::vector<Route> defaultRoutes();

// A handler answering 501 "<feature> is not available on this service yet".
RouteHandler notConfiguredHandler(std::string feature);

// The route answering `path`: an exact route first, else the subtree route
// with the longest path; nullptr when none.
const Route* findRoute(const std::vector<Route>& routes, std::string_view path);

// What the log shows of a request's target: the path of the route that
// answers it, with "/*" for anything below a subtree route, else
// kUnroutedPath. Raw paths never reach the log: any of their segments may
// be a key, a token or a name.
inline constexpr std::string_view kUnroutedPath = "/(unrouted)";
std::string loggedPath(const std::vector<Route>& routes, std::string_view target);

// Whether `route` takes `method` (HEAD wherever GET is taken).
bool routeAllows(const Route& route, std::string_view method);

// The first value of query parameter `name`, percent-decoded ("+" is a space).
std::optional<std::string> queryParameter(std::string_view query, std::string_view name);

// Fetch limits derived from the service's options, for proxy handlers.
FetchOptions fetchOptionsFor(const ServiceOptions& options);

}  // namespace mirel::service
