#include "service/in_process_client.h"

namespace mirel::service {

translate::HttpResponse InProcessClient::send(const translate::HttpRequest& request,
                                              const translate::CancelFlag& cancel) {
  if (translate::isCancelled(cancel)) throw translate::TranslationError::of(translate::kCancelled);
  const auto scheme = request.url.find("://");
  const auto pathStart =
      scheme == std::string::npos ? std::string::npos : request.url.find('/', scheme + 3);
  HttpRequest inner;
  inner.method = request.method;
  inner.target = pathStart == std::string::npos ? "/" : request.url.substr(pathStart);
  inner.headers = request.headers;
  inner.body = request.body;
  inner.remoteAddress = "in-process";
  auto response = service_->handle(inner);
  std::string body = response.body;
  if (response.stream) {
    std::string chunk;
    bool more = true;
    while (more) {
      chunk.clear();
      more = response.stream(chunk);
      body += chunk;
    }
  }
  return {response.status, std::move(body)};
}

}  // namespace mirel::service
