/*
 * Builds every `HttpResponse` the service sends. Each error helper goes through `errorResponse`,
 * which calls `jsonResponse`, so error bodies share one shape and one content type. Some helpers
 * add one extra header: Allow for 405, WWW-Authenticate for 401. `responseForError` maps the code
 * of a `mirel::Error` to one of these helpers.
 */
#include "service/responses.h"

#include <string>

namespace mirel::service {

HttpResponse jsonResponse(int status, const nlohmann::json& value) {
  HttpResponse response;
  response.status = status;
  response.headers.emplace_back("Content-Type", "application/json");
  // Invalid UTF-8 from a caller must not turn an answer into an exception.
  response.body = value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  return response;
}

HttpResponse errorResponse(int status, std::string_view code, std::string_view message) {
  return jsonResponse(status, {{"error", std::string(code)}, {"message", std::string(message)}});
}

HttpResponse badRequest(std::string_view message) {
  return errorResponse(400, kBadRequest, message);
}

HttpResponse unauthorized(std::string_view message) {
  HttpResponse response = errorResponse(401, kUnauthorized, message);
  // A 401 announces the Bearer scheme the client should use.
  response.headers.emplace_back("WWW-Authenticate", "Bearer");
  return response;
}

HttpResponse forbidden(std::string_view message) { return errorResponse(403, kForbidden, message); }

HttpResponse quotaExceeded(std::string_view message) {
  return errorResponse(402, kQuotaExceeded, message);
}

HttpResponse notFound(std::string_view message) {
  return errorResponse(404, kRouteNotFound, message);
}

HttpResponse methodNotAllowed(std::string_view allow) {
  HttpResponse response =
      errorResponse(405, kMethodNotAllowed, "This endpoint does not accept that method");
  // `allow` is copied as given, for example "GET, POST".
  response.headers.emplace_back("Allow", std::string(allow));
  return response;
}

HttpResponse payloadTooLarge(std::size_t limit) {
  return errorResponse(413, kPayloadTooLarge,
                       "The request body exceeds " + std::to_string(limit) + " bytes");
}

HttpResponse rateLimited(std::string_view message) {
  return errorResponse(429, kRateLimited, message);
}

HttpResponse internalError() {
  return errorResponse(500, kInternalError, "The service failed to answer this request");
}

HttpResponse notConfigured(std::string_view feature) {
  return errorResponse(501, kNotConfigured,
                       std::string(feature) + " is not available on this service yet");
}

HttpResponse badGateway(std::string_view message) {
  return errorResponse(502, kBadGateway, message);
}

HttpResponse unavailable(std::string_view message) {
  return errorResponse(503, kUnavailable, message);
}

HttpResponse upstreamTimeout(std::string_view message) {
  return errorResponse(504, kUpstreamTimeout, message);
}

// Codes are compared as strings in this order. For the fetch codes, the error's own code is kept
// in the body. Any code not listed gets the generic 500, whose message does not include
// `error.what()`.
HttpResponse responseForError(const mirel::Error& error) {
  const std::string& code = error.code();
  if (code == mirel::kInvalidArgument) return badRequest(error.what());
  if (code == mirel::kNotFound) return notFound(error.what());
  if (code == mirel::kNotAvailable) return unavailable(error.what());
  if (code == "bad_url") return errorResponse(400, code, error.what());
  if (code == "blocked_address") return errorResponse(403, code, error.what());
  if (code == "timeout") return upstreamTimeout(error.what());
  if (code == "too_large" || code == "network") return errorResponse(502, code, error.what());
  return internalError();
}

}  // namespace mirel::service
