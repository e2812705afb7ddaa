/*
 * Checks the route helpers against small hand-built tables: how findRoute ranks exact and subtree
 * routes, that loggedPath reduces any target to a route path or the unrouted marker, how HEAD
 * follows GET, that defaultRoutes is complete, how queryParameter decodes, and that fetch limits
 * follow the service options.
 */
#include "service/routes.h"

#include <gtest/gtest.h>

#include <ostream>

#include "service/service.h"

namespace mirel::service {
namespace {

// The table holds a subtree route, an exact route under it and a deeper subtree route, so each
// rule of findRoute is probed.
TEST(FindRoute, ExactBeatsSubtreeAndLongestSubtreeWins) {
  std::vector<Route> routes = {
      {"/api/kosync", {"GET"}, Access::kPublic, nullptr, true},
      {"/api/kosync/account", {"GET"}, Access::kSignedIn, nullptr},
      {"/api/kosync/deep", {"GET"}, Access::kPublic, nullptr, true},
  };
  EXPECT_EQ(findRoute(routes, "/api/kosync/account"), &routes[1]);
  EXPECT_EQ(findRoute(routes, "/api/kosync"), &routes[0]);
  EXPECT_EQ(findRoute(routes, "/api/kosync/users/auth"), &routes[0]);
  EXPECT_EQ(findRoute(routes, "/api/kosync/deep/x"), &routes[2]);
  // A subtree only covers paths below `path` + "/", so a longer name sharing the prefix matches
  // nothing.
  EXPECT_EQ(findRoute(routes, "/api/kosyncx"), nullptr);
  // A bare trailing slash is not counted as a path below the subtree route.
  EXPECT_EQ(findRoute(routes, "/api/kosync/"), nullptr);
  EXPECT_EQ(findRoute(routes, "/api"), nullptr);
}

// Every target with a query, a fragment or extra segments must log as a route path, so no raw
// segment such as "s3cr3t" reaches the log.
TEST(LoggedPath, ShowsTheRouteNeverTheRawPath) {
  std::vector<Route> routes = {
      {"/api/kosync", {"GET"}, Access::kPublic, nullptr, true},
      {"/api/kosync/account", {"GET"}, Access::kSignedIn, nullptr},
      {"/api/health", {"GET"}, Access::kPublic, nullptr},
  };
  struct Case {
    std::string target;
    std::string expected;
  };
  for (const Case& c : std::vector<Case>{
           {"/api/health", "/api/health"},
           {"/api/health?key=abc", "/api/health"},
           {"/api/kosync", "/api/kosync"},
           {"/api/kosync/account#x", "/api/kosync/account"},
           {"/api/kosync/users/ann/apikey/s3cr3t", "/api/kosync/*"},
           {"/api/kosync/syncs/progress/0f1e2d?token=t", "/api/kosync/*"},
           {"/api/x/apikey/s3cr3t", "/(unrouted)"},
           {"/s3cr3t", "/(unrouted)"},
           {"/api/health/s3cr3t", "/(unrouted)"},
           {"/api/health/", "/(unrouted)"},
           {"*", "/(unrouted)"},
           {"", "/(unrouted)"},
       }) {
    // The streamed target names the failing case in the message.
    EXPECT_EQ(loggedPath(routes, c.target), c.expected) << c.target;
  }
}

TEST(RouteAllows, HeadFollowsGet) {
  Route get{"/a", {"GET"}, Access::kPublic, nullptr};
  Route post{"/a", {"POST"}, Access::kPublic, nullptr};
  EXPECT_TRUE(routeAllows(get, "HEAD"));
  EXPECT_FALSE(routeAllows(post, "HEAD"));
  // Method names are compared case-sensitively, so "get" is not GET.
  EXPECT_FALSE(routeAllows(get, "get"));
}

// Every default endpoint, placeholders included, needs a callable handler, at least one method and
// a path under one of the service's prefixes.
TEST(DefaultRoutes, EveryRouteHasAHandlerAndMethods) {
  for (const Route& route : defaultRoutes()) {
    EXPECT_TRUE(route.handler) << route.path;
    EXPECT_FALSE(route.methods.empty()) << route.path;
    EXPECT_TRUE(route.path.starts_with("/api/") || route.path.starts_with("/storage/") ||
                route.path.starts_with("/sync/"))
        << route.path;
  }
}

struct QueryCase {
  std::string query;
  std::string name;
  std::optional<std::string> value;
};

// Lets gtest print a readable case in failure messages instead of raw bytes.
void PrintTo(const QueryCase& c, std::ostream* os) { *os << c.name << " in " << c.query; }

class QueryParameter : public testing::TestWithParam<QueryCase> {};

TEST_P(QueryParameter, Decodes) {
  EXPECT_EQ(queryParameter(GetParam().query, GetParam().name), GetParam().value);
}

// The first value wins for a repeated name, a name without "=" gives an empty value, a malformed
// escape is left as written, and the name itself is percent-decoded before it is compared.
INSTANTIATE_TEST_SUITE_P(
    Table, QueryParameter,
    testing::Values(QueryCase{"url=https%3A%2F%2Fa.org%2Fx%3Fy%3D1", "url", "https://a.org/x?y=1"},
                    QueryCase{"lang=en&q=hello+world", "q", "hello world"},
                    QueryCase{"q=1&q=2", "q", "1"}, QueryCase{"flag&q=1", "flag", ""},
                    QueryCase{"q=", "q", ""}, QueryCase{"qq=1", "q", std::nullopt},
                    QueryCase{"", "q", std::nullopt}, QueryCase{"q=%zz%4", "q", "%zz%4"},
                    QueryCase{"%71=x", "q", "x"}));

// The proxy handlers' timeout and loopback switch come straight from ServiceOptions.
TEST(FetchOptionsFor, FollowsServiceOptions) {
  ServiceOptions options;
  options.requestTimeout = std::chrono::milliseconds(1234);
  options.allowLoopbackFetch = true;
  FetchOptions fetch = fetchOptionsFor(options);
  EXPECT_EQ(fetch.timeout, std::chrono::milliseconds(1234));
  EXPECT_TRUE(fetch.allowLoopback);
}

}  // namespace
}  // namespace mirel::service
