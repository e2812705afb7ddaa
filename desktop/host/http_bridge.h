// The HTTP bridge: requests on behalf of the interface that are not bound by
// the web view's cross-origin rules, limited to the URL scope of the grant.
//
// A request moves through two ids, both handles of this object:
//   fetch(clientConfig)  checks the URL, starts the transfer in the
//                        background and returns the request id at once;
//   send(requestId)      waits for the status line and headers and returns
//                        the head with a body id (network failures land here);
//   readBody(bodyId)     the next piece of the body followed by the flag byte
//                        0, or the single byte 1 once the body is exhausted
//                        (the body id is then released);
//   cancel / cancelBody  abandon a request or the rest of a body.
//
// Transfers run on their own threads with libcurl, many at a time. A body is
// never buffered whole: a transfer waits while its queue of unread bytes is
// full, which stops reading from the socket. Requests to the service origin
// are answered in-process by the embedded service when one is given, with the
// same ids and chunking.
//
// Failures raise mirel::Error with these codes: "unsupported_scheme" and
// "scope_denied" (texts as in grant.h), "invalid_argument" (malformed
// clientConfig), "not_allowed" (a `danger` record), "too_large" (request body
// over the limit), "unknown_id", "network" (curl's description), "cancelled"
// ("Request cancelled").
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "core/command_registry.h"
#include "desktop/host/grant.h"
#include "service/http_message.h"

namespace mirel::service {
class Service;
}

namespace mirel::host {

struct HttpBridgeOptions {
  HttpScope scope;
  std::string pageOrigin;  // sent as "Origin" unless the caller gives one
  std::shared_ptr<service::Service> embeddedService;
  std::size_t maxRequestBodyBytes = 256u << 20;
  std::size_t bodyQueueBytes = 1u << 20;   // unread bytes held per body
  std::size_t maxChunkBytes = 256u << 10;  // bytes returned by one readBody
  long defaultMaxRedirections = 10;
  std::string userAgent = "Mirel/1.1.0";  // when the caller gives none
};

struct ResponseHead {
  int status = 0;
  std::string statusText;
  std::string url;  // final URL after redirects
  service::HeaderList headers;
  std::uint64_t bodyId = 0;
};

// {status, statusText, url, headers: [[name, value]…], rid: bodyId}
nlohmann::json toJson(const ResponseHead& head);

class HttpBridge {
 public:
  explicit HttpBridge(HttpBridgeOptions options);
  ~HttpBridge();  // abandons every transfer and waits for their threads
  HttpBridge(const HttpBridge&) = delete;
  HttpBridge& operator=(const HttpBridge&) = delete;

  // `clientConfig` = {method, url, headers, data, maxRedirections?,
  // connectTimeout?, proxy?, danger?}. The body is `data` when it is a list
  // of byte values, else `rawBody` when not empty, else none.
  std::uint64_t fetch(const nlohmann::json& clientConfig, const Bytes& rawBody);
  ResponseHead send(std::uint64_t requestId);
  Bytes readBody(std::uint64_t bodyId);
  void cancel(std::uint64_t requestId);
  void cancelBody(std::uint64_t bodyId);

  // Abandons every transfer and refuses new ones; blocked send and readBody
  // calls return "cancelled". Also done by the destructor.
  void shutdown();

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace mirel::host
