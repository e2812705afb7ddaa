/*
 * Runs the real HTTP server on loopback sockets and checks what a client sees on the wire: JSON
 * error bodies with their status codes, HEAD answers without a body, streamed bodies, pipelined
 * and kept-alive requests, chunked uploads after 100-continue, HTTP/1.0 closing, malformed heads,
 * and the bind and stop edge cases. RunningServer wraps the shared test harness with a body limit
 * and four worker threads. quietOptions silences the per-request log, and expectJsonError checks
 * the common error shape. Tests that need exact bytes, or that send several requests on one
 * connection, use LoopbackSocket instead of the httplib client.
 */
#include "service/server.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <nlohmann/json.hpp>
#include <thread>

#include "service/responses.h"
#include "service/server_for_tests.h"
#include "service/test_support.h"

namespace mirel::service {
namespace {

using nlohmann::json;

using testing_support::LoopbackSocket;
using testing_support::RawAnswer;

// The real server on 127.0.0.1 with a free port, answered by a real client.
class RunningServer : public testing_support::RunningServer {
 public:
  // maxBody sets the server layer's own body limit, which is separate from
  // ServiceOptions::maxBodyBytes. The default of 1024 matches quietOptions, so both layers refuse
  // at the same size.
  explicit RunningServer(ServiceOptions options, std::size_t maxBody = 1024)
      : testing_support::RunningServer(std::move(options), serverOptions(maxBody)) {}
  // Each call builds a fresh client, and so a fresh connection, aimed at the harness's port. The
  // 20-second read timeout leaves slow test machines room before a request counts as failed.
  httplib::Client client() const {
    httplib::Client client("127.0.0.1", port());
    client.set_read_timeout(std::chrono::seconds(20));
    return client;
  }

 private:
  // Four worker threads are enough for the tests here, which at most hold one raw socket beside a
  // client.
  static ServerOptions serverOptions(std::size_t maxBody) {
    ServerOptions options;
    options.maxBodyBytes = maxBody;
    options.threads = 4;
    return options;
  }
};

// The empty log sink swallows every request line so the tests print nothing. The 1024-byte body
// limit keeps the oversize case small.
ServiceOptions quietOptions() {
  ServiceOptions options;
  options.maxBodyBytes = 1024;
  options.logSink = [](std::string_view) {};
  return options;
}

// ASSERT_TRUE returns only from this helper, so the calling test goes on after a failed
// connection. The streamed error text says why no response arrived. The helper checks the status,
// the JSON content type, the error code and that message is a string.
void expectJsonError(const httplib::Result& result, int status, const std::string& code) {
  ASSERT_TRUE(result) << httplib::to_string(result.error());
  EXPECT_EQ(result->status, status);
  EXPECT_EQ(result->get_header_value("Content-Type"), "application/json");
  json body = json::parse(result->body);
  EXPECT_EQ(body["error"], code) << result->body;
  EXPECT_TRUE(body["message"].is_string());
}

// A database file in a temporary directory lets storage open. The calls then cover health, HEAD,
// unknown paths inside and outside /api/, unconfigured upstreams (501), a signed-in route with no
// authenticator (401) and a method the route lacks (405).
TEST(Server, AnswersOverHttp) {
  testing_support::TempDir dir;
  ServiceOptions options = quietOptions();
  options.databaseUrl = (dir.path() / "service.db").string();
  RunningServer server(options);
  EXPECT_GT(server.port(), 0);
  httplib::Client client = server.client();

  auto health = client.Get("/api/health");
  ASSERT_TRUE(health);
  EXPECT_EQ(health->status, 200);
  EXPECT_EQ(health->get_header_value("Content-Type"), "application/json");
  EXPECT_EQ(json::parse(health->body), json({{"status", "ok"}, {"version", "1.1.0"}}));

  auto head = client.Head("/api/health");
  ASSERT_TRUE(head);
  EXPECT_EQ(head->status, 200);
  // Status stays 200 while the body is empty, because Service::handle strips the body after
  // dispatching a HEAD.
  EXPECT_TRUE(head->body.empty());

  expectJsonError(client.Get("/nowhere"), 404, "not_found");
  // A query string does not rescue an unknown path; matching uses only the part before '?'.
  expectJsonError(client.Get("/api/unknown?key=1"), 404, "not_found");
  expectJsonError(client.Get("/api/krdict?q=word"), 501, "not_configured");
  expectJsonError(client.Post("/api/translate", R"({"text":"hi"})", "application/json"), 501,
                  "not_configured");
  expectJsonError(client.Post("/sync/replicas", "{}", "application/json"), 401, "unauthorized");
  expectJsonError(client.Delete("/api/health"), 405, "method_not_allowed");
}

// A 4096-byte body against the 1024-byte limit must get a JSON 413 answer rather than a dropped
// connection.
TEST(Server, RefusesOversizedBodiesWithJson) {
  RunningServer server(quietOptions(), 1024);
  httplib::Client client = server.client();
  expectJsonError(client.Post("/api/translate", std::string(4096, 'x'), "application/json"), 413,
                  "payload_too_large");
  // The connection's next request is answered normally.
  httplib::Client again = server.client();
  // A separate client opens a new connection, showing the server still serves after refusing the
  // oversized body.
  auto health = again.Get("/api/health");
  ASSERT_TRUE(health);
  EXPECT_EQ(health->status, 200);
}

// The extra route looks up "x-in" while the client sends "X-In", so this also checks that header
// lookup ignores case.
TEST(Server, PassesHeadersAndStreamsBodies) {
  ServiceOptions options = quietOptions();
  options.extraRoutes.push_back(
      {"/api/test/stream", {"POST"}, Access::kPublic, [](const RequestContext& context) {
         HttpResponse response;
         response.headers = {
             {"Content-Type", "text/plain"},
             {"X-Echo", std::string(findHeader(context.request.headers, "x-in").value_or(""))}};
         // The counter lives in a shared_ptr so that every copy of the stream callback sees the
         // same count after the handler has returned.
         auto parts = std::make_shared<int>(0);
         std::string body = context.request.body;
         // Each call fills chunk with the body plus the count and returns whether more follows.
         // The calls give "p0" (true), "p1" (true), then "p2" (false), and the expected body
         // "p0p1p2" shows that the chunk from the final false call is still sent.
         response.stream = [parts, body](std::string& chunk) {
           chunk = body + std::to_string((*parts)++);
           return *parts < 3;
         };
         return response;
       }});
  RunningServer server(options);
  httplib::Client client = server.client();
  auto result = client.Post("/api/test/stream", {{"X-In", "hello"}}, "p", "text/plain");
  ASSERT_TRUE(result);
  EXPECT_EQ(result->status, 200);
  EXPECT_EQ(result->get_header_value("X-Echo"), "hello");
  EXPECT_EQ(result->get_header_value("Content-Type"), "text/plain");
  EXPECT_EQ(result->body, "p0p1p2");
}

// Public POST route that returns the request body unchanged as text/plain, so a test can see the
// body the server assembled.
Route echoRoute() {
  return {"/api/test/echo", {"POST"}, Access::kPublic, [](const RequestContext& context) {
            HttpResponse response;
            response.headers = {{"Content-Type", "text/plain"}};
            response.body = context.request.body;
            return response;
          }};
}

// Three requests go out in a single send. Their answers must arrive in request order, 200, 404,
// 200, and the connection must stay open afterwards.
TEST(Server, AnswersPipelinedRequestsInOrderOnOneConnection) {
  RunningServer server(quietOptions());
  LoopbackSocket socket(server.port());
  ASSERT_TRUE(
      socket.send("GET /api/health HTTP/1.1\r\nHost: a\r\n\r\n"
                  "GET /nowhere HTTP/1.1\r\nHost: a\r\n\r\n"
                  "HEAD /api/health HTTP/1.1\r\nHost: a\r\n\r\n"));
  for (int status : {200, 404, 200}) {
    std::optional<RawAnswer> answer = socket.readAnswer(std::chrono::seconds(5));
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, status) << answer->head;
  }
  // Kept alive for the next one.
  ASSERT_TRUE(socket.send("GET /api/health HTTP/1.1\r\nConnection: close\r\n\r\n"));
  std::optional<RawAnswer> last = socket.readAnswer(std::chrono::seconds(5));
  ASSERT_TRUE(last);
  // The server must echo Connection: close in its answer head and then close the socket.
  EXPECT_NE(last->head.find("Connection: close"), std::string::npos);
  EXPECT_TRUE(socket.closedWithin(std::chrono::seconds(5)));
}

// The server must send the interim 100 before any body bytes arrive. The chunks "abc" and "de"
// then join into "abcde".
TEST(Server, ReadsChunkedBodiesAfterOneHundredContinue) {
  ServiceOptions options = quietOptions();
  options.extraRoutes.push_back(echoRoute());
  RunningServer server(options);
  LoopbackSocket socket(server.port());
  ASSERT_TRUE(
      socket.send("POST /api/test/echo HTTP/1.1\r\nExpect: 100-continue\r\n"
                  "Transfer-Encoding: chunked\r\n\r\n"));
  std::optional<RawAnswer> proceed = socket.readAnswer(std::chrono::seconds(5));
  ASSERT_TRUE(proceed);
  EXPECT_EQ(proceed->status, 100);
  ASSERT_TRUE(socket.send("3\r\nabc\r\n2\r\nde\r\n0\r\n\r\n"));
  std::optional<RawAnswer> answer = socket.readAnswer(std::chrono::seconds(5));
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 200);
  EXPECT_EQ(answer->body, "abcde");
}

// The status line says HTTP/1.1 even though the request used 1.0. The socket must still close,
// since HTTP/1.0 does not keep connections alive by default.
TEST(Server, ClosesAnHttp10ConnectionAfterItsAnswer) {
  RunningServer server(quietOptions());
  LoopbackSocket socket(server.port());
  ASSERT_TRUE(socket.send("GET /api/health HTTP/1.0\r\n\r\n"));
  std::optional<RawAnswer> answer = socket.readAnswer(std::chrono::seconds(5));
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 200);
  EXPECT_TRUE(answer->head.starts_with("HTTP/1.1 200 OK\r\n"));
  EXPECT_TRUE(socket.closedWithin(std::chrono::seconds(5)));
}

TEST(Server, RefusesAMalformedHeadWithJsonAndCloses) {
  RunningServer server(quietOptions());
  LoopbackSocket socket(server.port());
  // A header line that starts with a space is an obsolete folded continuation. The server refuses
  // it with a 400 JSON answer and closes the connection.
  ASSERT_TRUE(socket.send("GET /api/health HTTP/1.1\r\nX-A: 1\r\n folded\r\n\r\n"));
  std::optional<RawAnswer> answer = socket.readAnswer(std::chrono::seconds(5));
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 400);
  EXPECT_EQ(json::parse(answer->body)["error"], "bad_request");
  EXPECT_TRUE(socket.closedWithin(std::chrono::seconds(5)));
}

// stop between bind and run must make run return at once. A hang here is the only way this test
// fails. Port 0 lets the system pick a free port.
TEST(Server, StopBeforeRunReturnsAtOnce) {
  Service service(quietOptions());
  ServerOptions options;
  options.port = 0;
  Server server(service, options);
  server.bind();
  server.stop();
  server.run();  // must not block
  SUCCEED();
}

TEST(Server, RefusesAnAddressItCannotBind) {
  Service service(quietOptions());
  ServerOptions options;
  options.host = "203.0.113.1";  // not an address of this machine
  options.port = 0;
  Server server(service, options);
  // Only bind is wrapped, so the constructor must accept the unusable host, and the mirel::Error
  // must come from bind.
  EXPECT_THROW(server.bind(), mirel::Error);
}

}  // namespace
}  // namespace mirel::service
