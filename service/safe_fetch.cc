#include "service/safe_fetch.h"

#include <utility>

namespace mirel::service {

FetchResult safeFetch(const FetchRequest& request, const FetchOptions& options) {
  HttpClientOptions client;
  client.guardAddresses = true;
  client.allowLoopback = options.allowLoopback;
  client.addressFilter = options.addressFilter;
  client.resolver = options.resolver;
  client.timeout = options.timeout;
  client.maxResponseBytes = options.maxResponseBytes;
  client.followRedirects = true;
  client.maxRedirects = options.maxRedirects;

  HttpClientRequest outbound{request.method, request.url, request.headers, std::nullopt};
  // GET and HEAD go out without a body; other methods carry one when given,
  // and a POST always does.
  if (request.method != "GET" && request.method != "HEAD" &&
      (request.method == "POST" || !request.body.empty())) {
    outbound.body = request.body;
  }
  HttpClient::Response answer = HttpClient(std::move(client)).fetch(outbound);
  return {answer.head.status, std::move(answer.head.headers), std::move(answer.body),
          std::move(answer.head.url)};
}

}  // namespace mirel::service
