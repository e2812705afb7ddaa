// The core's book resource route in the shape both transports serve.
#pragma once

#include <optional>
#include <string>
#include <utility>

#include "core/books/section_server.h"
#include "desktop/host/loopback_server.h"

namespace mirel::host {

inline BookRoute toHostBookRoute(books::BookRouteFunction route) {
  return [route = std::move(route)](const std::string& path, std::optional<std::string> range) {
    auto answer = route(path, std::move(range));
    return RouteAnswer{answer.status, std::move(answer.contentType), std::move(answer.headers),
                       std::move(answer.body)};
  };
}

}  // namespace mirel::host
