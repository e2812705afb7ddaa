// Lets the core reach the in-process service (the embedded default) through
// the same HTTP client interface it uses for the network: the request's path
// and query become the service request's target; nothing leaves the process.
#pragma once

#include <memory>

#include "core/translate/http_client.h"
#include "service/service.h"

namespace mirel::service {

class InProcessClient : public translate::HttpClient {
 public:
  explicit InProcessClient(std::shared_ptr<Service> service) : service_(std::move(service)) {}
  translate::HttpResponse send(const translate::HttpRequest& request,
                               const translate::CancelFlag& cancel) override;

 private:
  std::shared_ptr<Service> service_;
};

}  // namespace mirel::service
