/*
 * Answers each request in a fixed order of steps. It checks the body size, splits the target into
 * path and query, finds the route, checks the method and access level, turns a bearer token into a
 * principal and calls the handler. handle wraps all of this so that any exception becomes an error
 * response. It also strips bodies from HEAD answers and logs one line per request with the elapsed
 * time. State holds the options, the route list (extra routes ahead of the defaults), the optional
 * storage and the logger, all filled once by the constructor.
 */
#include "service/service.h"

#include <exception>

#include "core/error.h"
#include "service/responses.h"

namespace mirel::service {

struct Service::State {
  ServiceOptions options;
  std::vector<Route> routes;
  std::unique_ptr<Storage> storage;
  Logger logger;
};

namespace {

// Joins a route's methods with ", " and adds HEAD after each GET, since HEAD is answered like GET.
// A GET-only route gives "GET, HEAD".
std::string allowHeader(const Route& route) {
  std::string allow;
  for (const std::string& method : route.methods) {
    if (!allow.empty()) allow += ", ";
    allow += method;
    if (method == "GET") allow += ", HEAD";
  }
  return allow;
}

// A missing header gives nullopt. A value stoull cannot parse, or one that is out of range, throws
// and also gives nullopt, so such a header never triggers a refusal here.
std::optional<std::size_t> declaredLength(const HttpRequest& request) {
  std::optional<std::string_view> header = findHeader(request.headers, "Content-Length");
  if (!header) return std::nullopt;
  try {
    return static_cast<std::size_t>(std::stoull(std::string(*header)));
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

HttpResponse dispatch(const std::vector<Route>& routes, Storage* storage,
                      const ServiceOptions& options, const HttpRequest& request);

}  // namespace

// The logger is built from the sink before options is moved away. openStorage runs only for a
// non-empty URL, and its error leaves the constructor.
Service::Service(ServiceOptions options) : state_(std::make_unique<State>()) {
  state_->logger = Logger(options.logSink);
  state_->routes = std::move(options.extraRoutes);
  // clear puts the moved-from vector in a known empty state before the whole options object is
  // moved into State.
  options.extraRoutes.clear();
  for (Route& route : defaultRoutes()) state_->routes.push_back(std::move(route));
  if (!options.databaseUrl.empty()) state_->storage = openStorage(options.databaseUrl);
  state_->options = std::move(options);
}

Service::~Service() = default;

HttpResponse Service::handle(const HttpRequest& request) {
  auto started = std::chrono::steady_clock::now();
  HttpResponse response;
  try {
    response = dispatch(state_->routes, state_->storage.get(), state_->options, request);
  } catch (const mirel::Error& error) {
    response = responseForError(error);
  } catch (const std::exception&) {
    response = internalError();
  } catch (...) {
    response = internalError();
  }
  // This runs after dispatch, so HEAD requests for errors also lose their body but keep their
  // status. Resetting the stream keeps a streaming handler from sending anything.
  if (request.method == "HEAD") {
    response.body.clear();
    response.stream = nullptr;
  }
  // The log gets the loggedPath form of the target rather than the raw target, so query strings
  // and path segments are kept out of the log line.
  state_->logger.request(request.method, loggedPath(request.target), response.status,
                         std::chrono::steady_clock::now() - started);
  return response;
}

std::string Service::loggedPath(std::string_view target) const {
  return service::loggedPath(state_->routes, target);
}

namespace {

HttpResponse dispatch(const std::vector<Route>& routes, Storage* storage,
                      const ServiceOptions& options, const HttpRequest& request) {
  std::size_t limit = options.maxBodyBytes;
  // Either the bytes actually received or the declared Content-Length over the limit gives 413
  // before routing, even on unknown paths. With a limit of 16, a 17-byte body or a Content-Length
  // of 100000 is refused, while exactly 16 passes.
  if (request.body.size() > limit || declaredLength(request).value_or(0) > limit) {
    return payloadTooLarge(limit);
  }
  std::string_view target = request.target;
  std::size_t queryStart = target.find('?');
  std::string_view path = target.substr(0, queryStart);
  std::string_view query =
      queryStart == std::string_view::npos ? std::string_view() : target.substr(queryStart + 1);
  // A fragment after '#' is dropped from the query that handlers see.
  if (std::size_t hash = query.find('#'); hash != std::string_view::npos) {
    query = query.substr(0, hash);
  }

  const Route* route = findRoute(routes, path);
  if (route == nullptr) return notFound();
  if (!routeAllows(*route, request.method)) return methodNotAllowed(allowHeader(*route));

  RequestContext context{request, path, query, std::nullopt, storage, options};
  // The token is resolved even on public routes, so public handlers can read the principal. With
  // no authenticator the principal stays empty.
  std::optional<std::string> token = bearerToken(request);
  if (token && options.authenticator)
    context.principal = options.authenticator->authenticate(*token);
  if (route->access == Access::kSignedIn && !context.principal) {
    // The message tells a presented but refused token apart from no token at all.
    return unauthorized(token ? "The access token was refused" : "Sign-in required");
  }
  return route->handler(context);
}

}  // namespace

}  // namespace mirel::service
