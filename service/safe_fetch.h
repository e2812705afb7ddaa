// Outbound HTTP for the proxy and relay endpoints, safe against requests
// aimed at the service's own network: the shared client (core/base/http_client.h)
// with its address guard on. Every host is resolved and refused when any of
// its addresses is loopback, private, link-local, unspecified, multicast,
// documentation, reserved or a cloud metadata address (see
// core/base/network_address.h); redirects are followed (at most
// `maxRedirects`), each hop checked the same way; and the connection is
// pinned to the checked addresses so that a second DNS answer cannot swap
// them. Response size and total time are capped.
//
// Failures raise mirel::Error with one of the codes below. Messages name the
// host at most, never the full URL (its query may hold keys).
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/http_client.h"
#include "core/base/network_address.h"
#include "service/http_message.h"

namespace mirel::service {

using mirel::kFetchBadUrl;
using mirel::kFetchBlockedAddress;
using mirel::kFetchNetwork;
using mirel::kFetchTimeout;
using mirel::kFetchTooLarge;

// Decides whether a resolved address may be contacted on `port`.
using AddressFilter = std::function<bool(std::string_view address, std::uint16_t port)>;

struct FetchOptions {
  std::size_t maxResponseBytes = 32 * 1024 * 1024;
  std::chrono::milliseconds timeout{30000};  // the whole fetch, redirects included
  int maxRedirects = 5;
  bool allowLoopback = false;  // also admit loopback addresses (tests, local tools)
  // When set, replaces the address policy above entirely (tests use it to
  // admit one local port and refuse another).
  AddressFilter addressFilter;
  // When set, stands in for DNS: the numeric addresses of a host name (tests
  // use it for answers no real resolver gives them). Literal hosts skip it.
  std::function<std::vector<std::string>(std::string_view host)> resolver;
};

struct FetchRequest {
  std::string method = "GET";
  std::string url;
  HeaderList headers;
  std::string body;
};

struct FetchResult {
  int status = 0;
  HeaderList headers;  // of the final response
  std::string body;
  std::string finalUrl;  // after redirects
};

// Performs the request. A 3xx answer with a Location is followed (303, and
// 301/302 after a POST, become a GET without body); Authorization and Cookie
// headers are dropped when a redirect leaves the origin. Any other answer,
// 4xx and 5xx included, is returned as the result.
FetchResult safeFetch(const FetchRequest& request, const FetchOptions& options);

}  // namespace mirel::service
