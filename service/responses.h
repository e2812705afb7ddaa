// How the service answers: JSON bodies, and one helper per status code that
// the interface interprets. Every error body is {"error": code, "message": text}
// with "Content-Type: application/json"; `code` is stable, `message` is for
// people and never carries secrets.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "core/error.h"
#include "service/http_message.h"

namespace mirel::service {

// Error codes of the service's JSON error bodies.
inline constexpr const char* kBadRequest = "bad_request";
inline constexpr const char* kUnauthorized = "unauthorized";
inline constexpr const char* kForbidden = "forbidden";
inline constexpr const char* kQuotaExceeded = "quota_exceeded";
inline constexpr const char* kRouteNotFound = "not_found";
inline constexpr const char* kMethodNotAllowed = "method_not_allowed";
inline constexpr const char* kPayloadTooLarge = "payload_too_large";
inline constexpr const char* kRateLimited = "rate_limited";
inline constexpr const char* kInternalError = "internal";
inline constexpr const char* kNotConfigured = "not_configured";
inline constexpr const char* kBadGateway = "bad_gateway";
inline constexpr const char* kUnavailable = "unavailable";
inline constexpr const char* kUpstreamTimeout = "upstream_timeout";

// `status` with `value` serialised as the body.
HttpResponse jsonResponse(int status, const nlohmann::json& value);

// `status` with {"error": code, "message": message}.
HttpResponse errorResponse(int status, std::string_view code, std::string_view message);

HttpResponse badRequest(std::string_view message);                                    // 400
HttpResponse unauthorized(std::string_view message = "Sign-in required");             // 401
HttpResponse forbidden(std::string_view message = "Access refused");                  // 403
HttpResponse quotaExceeded(std::string_view message = "Quota or storage exhausted");  // 402
HttpResponse notFound(std::string_view message = "No such endpoint");                 // 404
// 405; `allow` is the comma-separated method list for the "Allow" header.
HttpResponse methodNotAllowed(std::string_view allow);
HttpResponse payloadTooLarge(std::size_t limit);                           // 413
HttpResponse rateLimited(std::string_view message = "Too many requests");  // 429
HttpResponse internalError();  // 500, with a generic message only
// 501: "<feature> is not available on this service yet".
HttpResponse notConfigured(std::string_view feature);
HttpResponse badGateway(std::string_view message);                                         // 502
HttpResponse unavailable(std::string_view message = "Temporarily unavailable");            // 503
HttpResponse upstreamTimeout(std::string_view message = "The upstream server timed out");  // 504

// The answer for a mirel::Error that escaped a handler: invalid_argument →
// 400, not_found → 404, not_available → 503, the fetch errors of
// safe_fetch.h (blocked_address → 403, bad_url → 400, too_large → 502,
// timeout → 504, network → 502), anything else → 500.
HttpResponse responseForError(const mirel::Error& error);

}  // namespace mirel::service
