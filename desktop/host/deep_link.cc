// The deep-link rule, shared by the start-up arguments and the argument
// lists that a second start forwards.
#include <curl/curl.h>

#include <algorithm>

#include "core/app_identity.h"
#include "core/base/ascii.h"
#include "desktop/host/dispatcher.h"

namespace mirel::host {

std::optional<std::string> deepLinkFromArguments(const std::vector<std::string>& argv) {
  if (argv.size() != 2) return std::nullopt;
  const std::string& arg = argv[1];
  CURLU* u = curl_url();
  if (!u) return std::nullopt;
  std::string scheme;
  if (curl_url_set(u, CURLUPART_URL, arg.c_str(), CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK) {
    char* s = nullptr;
    if (curl_url_get(u, CURLUPART_SCHEME, &s, 0) == CURLUE_OK && s) scheme = s;
    curl_free(s);
  }
  curl_url_cleanup(u);
  if (asciiLower(scheme) != kDeepLinkScheme) return std::nullopt;
  return arg;
}

}  // namespace mirel::host
