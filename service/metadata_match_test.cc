/*
 * Tests the metadata-match route handler by calling it in-process against a local fake
 * volume-search server on 127.0.0.1. `FakeVolumes` records the `q` and `key` parameters it
 * receives and answers with a fixed status and body. The tests check four things: that the query
 * and key are relayed, that the answer is reduced to a small set of fields, which status each
 * failure case gets, and that a loopback upstream is refused unless
 * `ServiceOptions::allowLoopbackFetch` is set. The last test reads the configuration through a
 * lookup function rather than the real environment.
 */
#include "service/metadata_match.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <thread>

#include "core/local_http_server_for_tests.h"
#include "service/service.h"

namespace mirel::service {
namespace {

using nlohmann::json;

// Builds a GET request for "/api/metadata/match" with `query` as both the target's query and the
// context's query string, then runs `handler` on it directly. No socket is involved.
HttpResponse get(const RouteHandler& handler, const std::string& query,
                 const ServiceOptions& options) {
  HttpRequest request{"GET", "/api/metadata/match?" + query, {}, "", "in-process"};
  RequestContext ctx{request, "/api/metadata/match", query, std::nullopt, nullptr, options};
  return handler(ctx);
}

// A volume-search upstream on 127.0.0.1.
struct FakeVolumes {
  // Registers a "/volumes" route that stores the `q` and `key` parameters of the last call, then
  // replies with `status` and `body` as JSON. The captures are by value because the server may
  // serve requests after the constructor returns.
  FakeVolumes(int status, std::string body)
      : http([this, status, body](httplib::Server& server) {
          server.Get("/volumes",
                     [this, status, body](const httplib::Request& req, httplib::Response& res) {
                       lastQuery_ = req.get_param_value("q");
                       lastKey_ = req.get_param_value("key");
                       res.status = status;
                       res.set_content(body, "application/json");
                     });
        }) {}
  std::string url() const { return http.base() + "/volumes"; }
  std::string lastQuery_, lastKey_;
  testing::LocalHttpServer http;
};

ServiceOptions loopbackAllowed() {
  ServiceOptions options;
  options.allowLoopbackFetch = true;
  return options;
}

// The expected body shows the reduction. The non-string author 3 is dropped, as are the extra "x"
// key, "large" and "previewLink". The item without "volumeInfo" disappears, and "kind" is not
// kept.
TEST(MetadataMatch, RelaysTheQueryAndReducesTheAnswer) {
  FakeVolumes upstream(200, R"({"kind": "books#volumes", "items": [
    {"id": "x", "volumeInfo": {"title": "The Sea Road", "authors": ["Ann Lee", 3],
      "industryIdentifiers": [{"type": "ISBN_13", "identifier": "9780306406157", "x": 1}],
      "imageLinks": {"thumbnail": "http://img.example/t", "large": "dropped"},
      "previewLink": "dropped"}},
    {"id": "no info"}]})");
  const auto handler = metadataMatchHandler({upstream.url(), "k3y"});
  // The percent-encoded query reaches the upstream decoded, so "%3A%22" arrives as `:"`.
  const HttpResponse res = get(handler, "q=intitle%3A%22The%20Sea%20Road%22", loopbackAllowed());
  ASSERT_EQ(res.status, 200) << res.body;
  EXPECT_EQ(upstream.lastQuery_, "intitle:\"The Sea Road\"");
  EXPECT_EQ(upstream.lastKey_, "k3y");
  EXPECT_EQ(json::parse(res.body),
            json::parse(R"({"items": [{"volumeInfo": {"title": "The Sea Road",
              "authors": ["Ann Lee"],
              "industryIdentifiers": [{"type": "ISBN_13", "identifier": "9780306406157"}],
              "imageLinks": {"thumbnail": "http://img.example/t"}}}]})"));
}

TEST(MetadataMatch, StatusesForEveryOtherCase) {
  FakeVolumes failing(500, "oops");
  FakeVolumes nonsense(200, "[1, 2]");
  struct Case {
    const char* label;
    MetadataMatchConfig config;
    std::string query;
    int status;
  };
  // Missing or non-http upstreams give 501 before any query check. An absent or blank `q` gives
  // 400. An upstream 500, or a JSON answer that is not an object, gives 502.
  const Case cases[] = {
      {"no upstream", {}, "q=isbn%3A1", 501},
      {"not http", {"file:///etc/passwd", ""}, "q=isbn%3A1", 501},
      {"no query", {failing.url(), ""}, "", 400},
      {"blank query", {failing.url(), ""}, "q=%20", 400},
      {"upstream error", {failing.url(), ""}, "q=isbn%3A1", 502},
      {"not an object", {nonsense.url(), ""}, "q=isbn%3A1", 502},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(get(metadataMatchHandler(c.config), c.query, loopbackAllowed()).status, c.status)
        << c.label;
  }
}

TEST(MetadataMatch, LoopbackUpstreamsAreRefusedByDefault) {
  FakeVolumes upstream(200, R"({"items": []})");
  // Default `ServiceOptions` do not allow loopback fetches, so the same upstream is refused with
  // 403.
  const HttpResponse res = get(metadataMatchHandler({upstream.url(), ""}), "q=x", ServiceOptions{});
  EXPECT_EQ(res.status, 403);
}

TEST(MetadataMatch, ConfigFromTheEnvironment) {
  // The lookup answers only for "MIREL_METADATA_UPSTREAM", so the API key falls back to an empty
  // string.
  const auto config = metadataMatchFromEnvironment([](std::string_view name) {
    return name == "MIREL_METADATA_UPSTREAM"
               ? std::optional<std::string>("https://v.example/volumes")
               : std::nullopt;
  });
  EXPECT_EQ(config.upstream, "https://v.example/volumes");
  EXPECT_EQ(config.apiKey, "");
}

}  // namespace
}  // namespace mirel::service
