// "/api/metadata/match": book metadata candidates for online completion.
//
//   GET /api/metadata/match?q=<volume query ("isbn:…", "intitle:\"…\" inauthor:\"…\"")>
//   200 {items: [{volumeInfo: {title, subtitle?, authors?, publisher?, publishedDate?,
//        description?, language?, categories?, industryIdentifiers?: [{type, identifier}],
//        imageLinks?: {thumbnail?, smallThumbnail?}}}]}
//   400 without `q`; 501 without an upstream; 502 when the upstream fails.
//
// The upstream is a volume-search endpoint of that shape, configured by the
// deployment (never built in); the request goes through the safe fetch and
// the answer is reduced to the fields above, so nothing else of the
// upstream's (keys echoed back, tracking fields) reaches the client.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "service/routes.h"

namespace mirel::service {

struct MetadataMatchConfig {
  std::string upstream;  // "https://…/volumes"; empty: none
  std::string apiKey;    // sent as "key=" when set
};

// From MIREL_METADATA_UPSTREAM and MIREL_METADATA_API_KEY.
MetadataMatchConfig metadataMatchFromEnvironment(
    const std::function<std::optional<std::string>(std::string_view)>& environment);
// The same from the process environment.
MetadataMatchConfig metadataMatchFromEnvironment();

RouteHandler metadataMatchHandler(MetadataMatchConfig config);

}  // namespace mirel::service
