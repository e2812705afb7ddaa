/*
 * Drives Service::handle in-process, with no server or sockets. The tests cover health and HEAD
 * answers and a parameterized table mapping routes to JSON error codes. They also cover Allow
 * headers, bearer-token access, the principal and query handlers see, extra routes that replace
 * built-in ones, exceptions turned into status codes, body limits, log lines cleaned of queries
 * and secrets, and opening the database. TokenList stands in for an authenticator, and request()
 * builds requests in the form the server passes in.
 */
#include "service/service.h"

#include <gtest/gtest.h>

#include <mutex>
#include <nlohmann/json.hpp>
#include <ostream>
#include <stdexcept>

#include "core/error.h"
#include "service/responses.h"

namespace mirel::service {
namespace {

using nlohmann::json;

// Accepts only "good-token", as user "user-1"; every other token is refused.
class TokenList final : public Authenticator {
 public:
  std::optional<Principal> authenticate(std::string_view token) const override {
    if (token == "good-token") return Principal{"user-1"};
    return std::nullopt;
  }
};

// Fills the request's aggregate fields in order: method, target, headers, body, then "in-process"
// as the fifth field.
HttpRequest request(std::string method, std::string target, HeaderList headers = {},
                    std::string body = {}) {
  return {std::move(method), std::move(target), std::move(headers), std::move(body), "in-process"};
}

// Looks up "content-type" in lowercase, which relies on findHeader matching names regardless of
// case.
void expectJsonError(const HttpResponse& response, int status, const std::string& code) {
  EXPECT_EQ(response.status, status);
  EXPECT_EQ(findHeader(response.headers, "content-type").value_or(""), "application/json");
  json body = json::parse(response.body);
  EXPECT_EQ(body["error"], code) << response.body;
  EXPECT_TRUE(body["message"].is_string());
}

// The query string does not change the routed path. The body is compared as an exact string, so
// the key order and the compact form are fixed.
TEST(Service, HealthAnswersStatusAndVersion) {
  Service service({});
  HttpResponse response = service.handle(request("GET", "/api/health?probe=1"));
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(response.body, R"({"status":"ok","version":"1.1.0"})");
  EXPECT_EQ(findHeader(response.headers, "Content-Type").value_or(""), "application/json");
}

TEST(Service, HeadIsAnsweredLikeGetWithoutBody) {
  Service service({});
  HttpResponse response = service.handle(request("HEAD", "/api/health"));
  EXPECT_EQ(response.status, 200);
  EXPECT_TRUE(response.body.empty());
}

// One table row: the request's method and target with the status and error code the service must
// answer.
struct RouteCase {
  std::string method;
  std::string target;
  int status;
  std::string code;
};

// Prints each parameterized case in gtest output as method and target instead of raw object bytes.
void PrintTo(const RouteCase& c, std::ostream* os) { *os << c.method << " " << c.target; }

class ServiceRouting : public testing::TestWithParam<RouteCase> {};

// The designated initializer leaves every other option at its default, so there is no
// authenticator and no database.
TEST_P(ServiceRouting, AnswersWithJsonError) {
  Service service({.logSink = [](std::string_view) {}});
  const RouteCase& c = GetParam();
  expectJsonError(service.handle(request(c.method, c.target)), c.status, c.code);
}

// The rows show that matching is exact on the path: "/api" and "/api/health/" are unknown. They
// also show that some routes take sub-paths: PATCH on "/api/readwise/highlights/42" reaches a
// handler (501), while PATCH on "/api/readwise/highlights" is the wrong method (405). The access
// check comes after the method check.
INSTANTIATE_TEST_SUITE_P(
    Table, ServiceRouting,
    testing::Values(
        // Outside the three families, and unknown paths inside them.
        RouteCase{"GET", "/", 404, "not_found"}, RouteCase{"GET", "/index.html", 404, "not_found"},
        RouteCase{"GET", "/api", 404, "not_found"},
        RouteCase{"GET", "/apix/health", 404, "not_found"},
        RouteCase{"GET", "/api/nothing", 404, "not_found"},
        RouteCase{"GET", "/api/health/", 404, "not_found"},
        RouteCase{"GET", "/storage/other", 404, "not_found"},
        RouteCase{"POST", "/sync/other", 404, "not_found"},
        // Wrong methods.
        RouteCase{"POST", "/api/health", 405, "method_not_allowed"},
        RouteCase{"GET", "/api/ai/chat", 405, "method_not_allowed"},
        RouteCase{"PATCH", "/api/readwise/highlights", 405, "method_not_allowed"},
        // Public families not implemented yet.
        RouteCase{"POST", "/api/ai/chat", 501, "not_configured"},
        RouteCase{"POST", "/api/ai/embed", 501, "not_configured"},
        RouteCase{"POST", "/api/asr", 501, "not_configured"},
        RouteCase{"GET", "/api/opds/proxy?url=https%3A%2F%2Fexample.org%2F", 501, "not_configured"},
        RouteCase{"GET", "/api/audio?url=x", 501, "not_configured"},
        RouteCase{"GET", "/api/podcast?q=x", 501, "not_configured"},
        RouteCase{"GET", "/api/librivox", 501, "not_configured"},
        RouteCase{"GET", "/api/archive?id=x", 501, "not_configured"},
        RouteCase{"GET", "/api/krdict?q=x", 501, "not_configured"},
        RouteCase{"POST", "/api/translate", 501, "not_configured"},
        RouteCase{"POST", "/api/deepl/translate", 501, "not_configured"},
        RouteCase{"GET", "/api/metadata/match?q=x", 501, "not_configured"},
        RouteCase{"POST", "/api/webdav", 501, "not_configured"},
        RouteCase{"POST", "/api/webdav/file", 501, "not_configured"},
        RouteCase{"POST", "/api/hardcover/graphql", 501, "not_configured"},
        RouteCase{"GET", "/api/readwise/auth", 501, "not_configured"},
        RouteCase{"POST", "/api/readwise/highlights", 501, "not_configured"},
        RouteCase{"PATCH", "/api/readwise/highlights/42", 501, "not_configured"},
        RouteCase{"PUT", "/api/kosync/syncs/progress", 501, "not_configured"},
        RouteCase{"GET", "/api/kosync/users/auth", 501, "not_configured"},
        // Signed-in families without an authenticator.
        RouteCase{"POST", "/sync/replicas", 401, "unauthorized"},
        RouteCase{"GET", "/sync/replica-keys", 401, "unauthorized"},
        RouteCase{"DELETE", "/sync/replica-keys", 401, "unauthorized"},
        RouteCase{"POST", "/storage/upload", 401, "unauthorized"},
        RouteCase{"GET", "/storage/list?search=x", 401, "unauthorized"},
        RouteCase{"GET", "/api/tts/edge", 401, "unauthorized"},
        RouteCase{"GET", "/api/kosync/account", 401, "unauthorized"},
        RouteCase{"POST", "/api/kosync/account/rotate", 401, "unauthorized"},
        RouteCase{"PUT", "/api/kosync/account/progress", 401, "unauthorized"},
        RouteCase{"DELETE", "/api/user/delete", 401, "unauthorized"}));

// An error answer to a HEAD keeps its status but loses its body, like a success.
TEST(Service, HeadOfAnErrorKeepsStatusWithoutBody) {
  Service service({});
  HttpResponse response = service.handle(request("HEAD", "/api/audio?url=x"));
  EXPECT_EQ(response.status, 501);
  EXPECT_TRUE(response.body.empty());
}

TEST(Service, NotConfiguredNamesTheFeature) {
  Service service({});
  json body = json::parse(service.handle(request("POST", "/api/ai/chat")).body);
  EXPECT_EQ(body["message"], "AI chat is not available on this service yet");
}

// The health route lists only GET, and allowHeader adds HEAD after it, giving exactly "GET, HEAD".
TEST(Service, MethodNotAllowedListsAllowedMethods) {
  Service service({});
  HttpResponse response = service.handle(request("DELETE", "/api/health"));
  EXPECT_EQ(findHeader(response.headers, "Allow").value_or(""), "GET, HEAD");
}

// No header and a refused token both give 401. A lowercase header name with a lowercase "bearer"
// scheme is still accepted, so the request passes the access check and reaches the handler's 501.
TEST(Service, SignedInRoutesNeedAnAcceptedToken) {
  ServiceOptions options;
  options.authenticator = std::make_shared<TokenList>();
  Service service(options);
  expectJsonError(service.handle(request("POST", "/sync/replicas")), 401, "unauthorized");
  expectJsonError(
      service.handle(request("POST", "/sync/replicas", {{"Authorization", "Bearer wrong-token"}})),
      401, "unauthorized");
  expectJsonError(
      service.handle(request("POST", "/sync/replicas", {{"authorization", "bearer good-token"}})),
      501, "not_configured");
}

// The query reaches handlers undecoded, and queryParameter decodes it, so "a%20b" becomes "a b".
// The path excludes the query. Without a token the principal is empty, and with the good token it
// is "user-1".
TEST(Service, HandlersSeeThePrincipalAndQuery) {
  ServiceOptions options;
  options.authenticator = std::make_shared<TokenList>();
  options.extraRoutes.push_back(
      {"/api/whoami", {"GET"}, Access::kPublic, [](const RequestContext& context) {
         return jsonResponse(200, {{"user", context.principal ? context.principal->userId : ""},
                                   {"path", context.path},
                                   {"q", queryParameter(context.query, "q").value_or("")}});
       }});
  Service service(options);
  json anonymous = json::parse(service.handle(request("GET", "/api/whoami?q=a%20b")).body);
  EXPECT_EQ(anonymous, json({{"user", ""}, {"path", "/api/whoami"}, {"q", "a b"}}));
  json signedIn = json::parse(
      service.handle(request("GET", "/api/whoami", {{"Authorization", "Bearer good-token"}})).body);
  EXPECT_EQ(signedIn["user"], "user-1");
}

// The extra route has the same path as a built-in one and answers 200, showing that it wins.
TEST(Service, ExtraRouteReplacesABuiltInOne) {
  ServiceOptions options;
  options.extraRoutes.push_back(
      {"/api/dictionary", {"GET"}, Access::kPublic, [](const RequestContext&) {
         return jsonResponse(200, {});
       }});
  Service service(options);
  EXPECT_EQ(service.handle(request("GET", "/api/dictionary?q=x")).status, 200);
}

// thrower captures an exception by value and throws a copy on every call. The mapping checked is:
// kInvalidArgument gives 400 bad_request, the code "timeout" gives 504 upstream_timeout, and a
// non-mirel exception gives 500 internal without its message text.
TEST(Service, FailuresInHandlersBecomeJsonErrors) {
  ServiceOptions options;
  auto thrower = [](auto exception) {
    return [exception](const RequestContext&) -> HttpResponse { throw exception; };
  };
  options.extraRoutes = {
      {"/api/t/invalid",
       {"GET"},
       Access::kPublic,
       thrower(mirel::Error(mirel::kInvalidArgument, "q is missing"))},
      {"/api/t/timeout",
       {"GET"},
       Access::kPublic,
       thrower(mirel::Error("timeout", "upstream slow"))},
      {"/api/t/std", {"GET"}, Access::kPublic, thrower(std::runtime_error("secret detail"))},
  };
  Service service(options);
  expectJsonError(service.handle(request("GET", "/api/t/invalid")), 400, "bad_request");
  expectJsonError(service.handle(request("GET", "/api/t/timeout")), 504, "upstream_timeout");
  HttpResponse internal = service.handle(request("GET", "/api/t/std"));
  expectJsonError(internal, 500, "internal");
  EXPECT_EQ(internal.body.find("secret detail"), std::string::npos);
}

// With a 16-byte limit, an actual 17-byte body and a declared length of 100000 with an empty body
// are both refused.
TEST(Service, OversizedBodiesAreRefused) {
  ServiceOptions options;
  options.maxBodyBytes = 16;
  Service service(options);
  expectJsonError(service.handle(request("POST", "/api/translate", {}, std::string(17, 'x'))), 413,
                  "payload_too_large");
  expectJsonError(
      service.handle(request("POST", "/api/translate", {{"Content-Length", "100000"}}, "")), 413,
      "payload_too_large");
  // Exactly at the limit is fine (and reaches the route).
  expectJsonError(service.handle(request("POST", "/api/translate", {}, std::string(16, 'x'))), 501,
                  "not_configured");
}

// The line holds the method, the path without its query, and the status. Query values, the bearer
// token, the cookie and even the '?' must be absent. The mutex guards the vector in case the sink
// is called from several threads.
TEST(Service, LogsOneLineWithoutQueryOrSecrets) {
  std::vector<std::string> lines;
  std::mutex mutex;
  ServiceOptions options;
  options.logSink = [&](std::string_view line) {
    std::lock_guard<std::mutex> lock(mutex);
    lines.emplace_back(line);
  };
  Service service(options);
  service.handle(request("GET", "/api/opds/proxy?url=https%3A%2F%2Fx%3Fkey%3Dabc&token=t0p",
                         {{"Authorization", "Bearer sekrit"}, {"Cookie", "sid=c00kie"}}));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].starts_with("GET /api/opds/proxy 501 ")) << lines[0];
  for (const char* secret : {"abc", "t0p", "sekrit", "c00kie", "?"}) {
    EXPECT_EQ(lines[0].find(secret), std::string::npos) << secret;
  }
}

TEST(Service, LogsTheRouteInsteadOfPathSegments) {
  std::vector<std::string> lines;
  std::mutex mutex;
  ServiceOptions options;
  options.logSink = [&](std::string_view line) {
    std::lock_guard<std::mutex> lock(mutex);
    lines.emplace_back(line);
  };
  Service service(options);
  service.handle(request("GET", "/api/x/apikey/s3cr3t-1"));
  service.handle(request("PUT", "/api/kosync/users/ann/s3cr3t-2"));
  service.handle(request("GET", "/s3cr3t-3/api"));
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_TRUE(lines[0].starts_with("GET /(unrouted) 404 ")) << lines[0];
  EXPECT_TRUE(lines[1].starts_with("PUT /api/kosync/* 501 ")) << lines[1];
  EXPECT_TRUE(lines[2].starts_with("GET /(unrouted) 404 ")) << lines[2];
  for (const std::string& line : lines) {
    EXPECT_EQ(line.find("s3cr3t"), std::string::npos) << line;
    EXPECT_EQ(line.find("ann"), std::string::npos) << line;
  }
}

// ":memory:" opens without error. The postgres URL must raise kNotAvailable, and the error text
// must not contain the password written in the URL.
TEST(Service, OpensItsDatabase) {
  EXPECT_NO_THROW(Service({.databaseUrl = ":memory:"}));
  try {
    Service service({.databaseUrl = "postgres://user:pw@db.example/mirel"});
    FAIL() << "postgres must not open";
  } catch (const mirel::Error& error) {
    EXPECT_EQ(error.code(), mirel::kNotAvailable);
    EXPECT_EQ(std::string(error.what()).find("pw"), std::string::npos);
  }
}

}  // namespace
}  // namespace mirel::service
