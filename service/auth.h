// Who is calling. Signed-in requests carry "Authorization: Bearer <token>";
// an Authenticator turns the token into a Principal. Until accounts exist no
// Authenticator is configured, and routes for signed-in users answer 401.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "service/http_message.h"

namespace mirel::service {

struct Principal {
  std::string userId;
};

class Authenticator {
 public:
  virtual ~Authenticator() = default;
  // The account behind `token`, or nothing when the token is refused
  // (unknown, expired, revoked). Called from many threads at once.
  virtual std::optional<Principal> authenticate(std::string_view token) const = 0;
};

// The token of an "Authorization: Bearer <token>" header; the scheme is
// matched without regard to case. Nothing when the header is missing, uses
// another scheme, or carries an empty token.
std::optional<std::string> bearerToken(const HttpRequest& request);

}  // namespace mirel::service
