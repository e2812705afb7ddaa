/*
 * Defines the service's route table and the helpers the dispatcher and handlers use to read it.
 * `findRoute` picks a route for a path, `routeAllows` checks the method, and `loggedPath` turns a
 * target into the path written to logs. `queryParameter` reads one decoded query value, and
 * `fetchOptionsFor` copies the service's timeout and loopback flag into the options for outgoing
 * fetches. Most entries are placeholders built by `notConfiguredHandler` that answer 501 until a
 * real handler is added.
 */
#include "service/routes.h"

#include <utility>

#include "core/app_identity.h"
#include "core/base/text_codec.h"
#include "service/dictionary.h"
#include "service/metadata_match.h"
#include "service/responses.h"
#include "service/service.h"
#include "service/translate_relay.h"
#include "service/tts.h"

namespace mirel::service {

namespace {

HttpResponse health(const RequestContext&) {
  // The body holds "status" with the value "ok" and "version" with `mirel::kVersion`.
  return jsonResponse(200, {{"status", "ok"}, {"version", mirel::kVersion}});
}

// Decodes form-style escapes. '+' becomes a space, and "%XX" is decoded only when two hex digits
// follow. "a%20b" gives "a b", while "%2" and "%zz" are kept as they are.
std::string percentDecode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '+') {
      out += ' ';
    } else if (text[i] == '%' && i + 2 < text.size() && hexDigitValue(text[i + 1]) >= 0 &&
               hexDigitValue(text[i + 2]) >= 0) {
      out += static_cast<char>(hexDigitValue(text[i + 1]) * 16 + hexDigitValue(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

}  // namespace

RouteHandler notConfiguredHandler(std::string feature) {
  // The feature name is moved into the closure, so every call answers with the same 501 text.
  return [feature = std::move(feature)](const RequestContext&) { return notConfigured(feature); };
}

std::vector<Route> defaultRoutes() {
  using enum Access;
  // A short alias so each unfinished route's entry fits on one line.
  auto later = notConfiguredHandler;
  return {
      {"/api/health", {"GET"}, kPublic, health},
      // Sync and end-to-end encryption keys.
      {"/sync/replicas", {"POST"}, kSignedIn, later("Sync")},
      {"/sync/replica-keys", {"GET", "PUT", "DELETE"}, kSignedIn, later("Encryption key sync")},
      // Cloud storage of book files.
      {"/storage/upload", {"POST"}, kSignedIn, later("Cloud storage")},
      {"/storage/commit", {"POST"}, kSignedIn, later("Cloud storage")},
      {"/storage/download", {"POST"}, kSignedIn, later("Cloud storage")},
      {"/storage/delete", {"POST"}, kSignedIn, later("Cloud storage")},
      {"/storage/purge", {"POST"}, kSignedIn, later("Cloud storage")},
      {"/storage/list", {"GET"}, kSignedIn, later("Cloud storage")},
      {"/storage/stats", {"GET"}, kSignedIn, later("Cloud storage")},
      // AI, speech. Chat, embeddings and recognition also serve callers that
      // bring their own provider key, so sign-in is their handlers' decision.
      {"/api/ai/chat", {"POST"}, kPublic, later("AI chat")},
      {"/api/ai/embed", {"POST"}, kPublic, later("AI embeddings")},
      {"/api/tts/edge", {"GET", "POST"}, kSignedIn, ttsHandler(ttsOptionsFromEnvironment())},
      {"/api/asr", {"POST"}, kPublic, later("Speech recognition")},
      // Proxies and directories.
      {"/api/opds/proxy", {"GET"}, kPublic, later("The fetch proxy")},
      {"/api/audio", {"GET"}, kPublic, later("The audio proxy")},
      {"/api/podcast", {"GET"}, kPublic, later("The podcast directory")},
      {"/api/librivox", {"GET"}, kPublic, later("The LibriVox directory")},
      {"/api/archive", {"GET"}, kPublic, later("The Internet Archive directory")},
      // Dictionaries, translation, metadata.
      {"/api/dictionary", {"GET"}, kPublic, dictionaryHandler(dictionaryConfigFromEnvironment())},
      {"/api/krdict", {"GET"}, kPublic, later("The Korean dictionary")},
      {"/api/translate", {"POST"}, kPublic, translateRelayHandler()},
      {"/api/deepl/translate", {"GET", "POST"}, kPublic, deeplHandler()},
      {"/api/metadata/match",
       {"GET"},
       kPublic,
       metadataMatchHandler(metadataMatchFromEnvironment())},
      // Relays; their credentials travel in their own headers.
      {"/api/webdav", {"POST"}, kPublic, later("The WebDAV relay")},
      {"/api/webdav/file", {"POST"}, kPublic, later("The WebDAV relay")},
      {"/api/hardcover/graphql", {"POST"}, kPublic, later("The Hardcover relay")},
      {"/api/readwise/auth", {"GET"}, kPublic, later("The Readwise relay")},
      {"/api/readwise/highlights", {"POST"}, kPublic, later("The Readwise relay")},
      {"/api/readwise/highlights", {"PATCH"}, kPublic, later("The Readwise relay"), true},
      // KOReader sync: devices use their own credentials under /api/kosync;
      // the account endpoints belong to the signed-in user.
      {"/api/kosync", {"GET", "POST", "PUT"}, kPublic, later("KOReader sync"), true},
      {"/api/kosync/account", {"GET", "POST", "DELETE"}, kSignedIn, later("KOReader sync")},
      {"/api/kosync/account/rotate", {"POST"}, kSignedIn, later("KOReader sync")},
      {"/api/kosync/account/progress", {"PUT"}, kSignedIn, later("KOReader sync")},
      // Account.
      {"/api/user/delete", {"DELETE"}, kSignedIn, later("Account deletion")},
  };
}

// Exact matches on non-subtree routes win first. Otherwise the longest subtree route matches
// either the exact path or a path below it at a '/' boundary. "/api/kosync/x" matches
// "/api/kosync", but "/api/kosyncx" and "/api/kosync/" do not, since a path must be longer than
// the route plus '/' to count as below it.
const Route* findRoute(const std::vector<Route>& routes, std::string_view path) {
  const Route* best = nullptr;
  for (const Route& route : routes) {
    if (!route.subtree && route.path == path) return &route;
  }
  for (const Route& route : routes) {
    if (!route.subtree) continue;
    bool below = path.size() > route.path.size() + 1 && path.starts_with(route.path) &&
                 path[route.path.size()] == '/';
    bool exact = path == route.path;
    if ((below || exact) && (!best || route.path.size() > best->path.size())) best = &route;
  }
  return best;
}

std::string loggedPath(const std::vector<Route>& routes, std::string_view target) {
  // Everything from the first '?' or '#' onward is dropped before lookup.
  std::string_view path = target.substr(0, target.find_first_of("?#"));
  const Route* route = findRoute(routes, path);
  if (route == nullptr) return std::string(kUnroutedPath);
  if (route->subtree && path != route->path) return route->path + "/*";
  return route->path;
}

bool routeAllows(const Route& route, std::string_view method) {
  for (const std::string& allowed : route.methods) {
    // HEAD is allowed wherever GET is.
    if (allowed == method || (method == "HEAD" && allowed == "GET")) return true;
  }
  return false;
}

// Returns the decoded value of the first pair whose decoded key equals `name`. "q=isbn%3A1" gives
// "isbn:1", a bare "q" gives an empty string, and an absent key gives `nullopt`.
std::optional<std::string> queryParameter(std::string_view query, std::string_view name) {
  while (!query.empty()) {
    std::size_t end = query.find('&');
    std::string_view pair = query.substr(0, end);
    std::size_t equals = pair.find('=');
    std::string_view key = pair.substr(0, equals);
    if (percentDecode(key) == name) {
      return equals == std::string_view::npos ? std::string()
                                              : percentDecode(pair.substr(equals + 1));
    }
    if (end == std::string_view::npos) break;
    query.remove_prefix(end + 1);
  }
  return std::nullopt;
}

// Only the timeout and the loopback permission are taken from the service options. Every other
// field keeps its `FetchOptions` default.
FetchOptions fetchOptionsFor(const ServiceOptions& options) {
  FetchOptions fetch;
  fetch.timeout = options.requestTimeout;
  fetch.allowLoopback = options.allowLoopbackFetch;
  return fetch;
}

}  // namespace mirel::service
