/*
 * Exercises LoopbackServer end to end over real loopback sockets: the token gate and its redirect,
 * Host, Origin and Sec-Fetch-Site checks, the IPC endpoint with JSON and raw bodies, static
 * content with ranges, the host script with its settings, server-sent events, malformed input, a
 * busy port and the book route. The fixture builds a content image, starts the server on an
 * OS-chosen port and points an httplib client at it. Each test builds its credentials from the
 * server's own token and origin through authed and authedPost. Calls reach fakeDispatch on a
 * detached thread, and the prefs callback reads prefs_ under prefsMutex_ so a test can change the
 * settings between requests.
 */
#include "desktop/host/loopback_server.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "core/books/section_server.h"
#include "core/error.h"
#include "core/storage/hash.h"
#include "core/storage/test_util.h"

namespace mirel::host {
namespace {

using nlohmann::json;

// Copies the characters of a string into a byte vector so text can go into the content image.
std::vector<std::uint8_t> bytesOf(std::string_view s) { return {s.begin(), s.end()}; }

// Stored as /frequency/es/freq.json.gz; the content test expects these exact bytes back as
// application/gzip with no Content-Encoding, so the server must send the stored file unchanged.
const std::vector<std::uint8_t> kGzip = {0x1f, 0x8b, 0x08, 0x00, 0x00,
                                         0x00, 0x00, 0x00, 0x00, 0x03};

// Answers every call from the test's own table of behaviours, the way the
// dispatcher would: on another thread, exactly once.
void fakeDispatch(Call call, std::function<void(CallResult)> done) {
  // The lambda takes ownership of the call and the callback by moving them in, so the detached
  // thread stays valid after fakeDispatch returns and the server cannot rely on a synchronous
  // answer.
  std::thread([call = std::move(call), done = std::move(done)] {
    if (call.command == "test.echo") {
      // Echoes windowLabel; JsonCallRoundTrip expects "main", which is the label the server gives
      // calls arriving over loopback.
      done(CallResult::success(
          {{"command", call.command}, {"args", call.args}, {"window", call.windowLabel}}));
    } else if (call.command == "test.reverse") {
      // Reverses the raw body, so a payload of 00 01 02 ff comes back as ff 02 01 00.
      Bytes out(call.bytes.rbegin(), call.bytes.rend());
      done(CallResult::raw(std::move(out)));
    } else if (call.command == "test.args") {
      // Returns the args unchanged, which shows what the server passes when a call leaves them
      // out.
      done(CallResult::success(call.args));
    } else {
      // Unknown commands fail with not_found; FailureHasCodeAndMessage shows this still travels as
      // HTTP 200.
      done(CallResult::failure("not_found", "Command " + call.command + " not found"));
    }
  }).detach();
}

class LoopbackServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A root index, a nested index for directory paths, a script and a gzip file.
    image_ = buildContentImage({
        {"/index.html", bytesOf("<!doctype html><title>root</title>")},
        {"/library/index.html", bytesOf("<!doctype html><title>library</title>")},
        {"/app.js", bytesOf("console.log('mirel');")},
        {"/frequency/es/freq.json.gz", kGzip},
    });
    table_ = ContentTable::fromImage(image_);
    LoopbackOptions options;
    // Small enough that OversizedBodyIs413 can exceed it with 8192 bytes.
    options.maxBodyBytes = 4096;
    // The server calls this at request time; taking the lock lets a test replace prefs_ between
    // two requests and see the new values in the second host script.
    options.prefs = [this] {
      std::lock_guard lock(prefsMutex_);
      return prefs_;
    };
    // These three values reappear in the host script's configuration as apiBase, storageDomain and
    // version.
    server_ = std::make_unique<LoopbackServer>(
        table_, fakeDispatch, loopbackConfig("https://api.example", "objects.example", "1.1.0"),
        options);
    // Port 0 lets the OS choose; port() then reports the bound port, which the assertion requires
    // to be set.
    server_->start(0);
    ASSERT_GT(server_->port(), 0);
    client_ = std::make_unique<httplib::Client>("127.0.0.1", server_->port());
    client_->set_read_timeout(std::chrono::seconds(20));
  }

  // Some tests stop the server themselves, so stop must tolerate being called again here.
  void TearDown() override { server_->stop(); }

  httplib::Headers authed(httplib::Headers extra = {}) const {
    // The token sits after another cookie, so the server must find it in a cookie list rather than
    // expect it alone.
    extra.emplace("Cookie", "theme=dark; mirel_token=" + server_->token());
    return extra;
  }

  httplib::Headers authedPost(httplib::Headers extra = {}) const {
    // POSTs also need an Origin equal to the server's own, besides the token.
    extra.emplace("Origin", server_->origin());
    return authed(std::move(extra));
  }

  httplib::Result ipc(const json& body) {
    return client_->Post("/__mirel/ipc", authedPost(), body.dump(), "application/json");
  }

  std::mutex prefsMutex_;
  json prefs_ = json::object();
  std::vector<std::uint8_t> image_;
  ContentTable table_;
  std::unique_ptr<LoopbackServer> server_;
  std::unique_ptr<httplib::Client> client_;
};

// The token is 64 lowercase hex digits and differs between instances; `other` is never started and
// only supplies a second token.
TEST_F(LoopbackServerTest, TokenIsRandomHex) {
  EXPECT_EQ(server_->token().size(), 64u);
  EXPECT_EQ(server_->token().find_first_not_of("0123456789abcdef"), std::string::npos);
  LoopbackServer other(table_, fakeDispatch, json::object());
  EXPECT_NE(other.token(), server_->token());
  EXPECT_EQ(server_->startUrl(),
            "http://127.0.0.1:" + std::to_string(server_->port()) + "/?token=" + server_->token());
}

// Redirect cases: the token is dropped from the query while the other parameters keep their order,
// and a leading double slash collapses to one so Location cannot name another host.
TEST_F(LoopbackServerTest, TokenInQuerySetsCookieAndRedirectsWithoutIt) {
  const std::string& t = server_->token();
  struct Case {
    std::string target;
    std::string location;
  };
  const Case cases[] = {
      {"/?token=" + t, "/"},
      {"/library?tab=all&token=" + t + "&sort=title", "/library?tab=all&sort=title"},
      {"//evil.example/?token=" + t, "/evil.example/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    auto res = client_->Get(c.target.c_str());
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 302);
    EXPECT_EQ(res->get_header_value("Location"), c.location);
    const std::string cookie = res->get_header_value("Set-Cookie");
    EXPECT_NE(cookie.find("mirel_token=" + t), std::string::npos);
    EXPECT_NE(cookie.find("HttpOnly"), std::string::npos);
    EXPECT_NE(cookie.find("SameSite=Strict"), std::string::npos);
  }
  // A wrong token gets 403 and no cookie, so a guessed value never plants one.
  auto wrong = client_->Get("/?token=0123");
  ASSERT_TRUE(wrong);
  EXPECT_EQ(wrong->status, 403);
  EXPECT_FALSE(wrong->has_header("Set-Cookie"));
}

// Sends `target` as written (no client-side encoding) and returns the
// answer's head, up to the blank line.
std::string rawHead(int port, const std::string& target) {
  // A raw socket keeps backslashes and tabs in the target exactly as the test wrote them.
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return {};
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string answer;
  // On a failed connect or send, answer stays empty and the caller's check for a 302 status line
  // fails.
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
    const std::string request = "GET " + target +
                                " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                                "\r\nConnection: close\r\n\r\n";
    if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) ==
        static_cast<ssize_t>(request.size())) {
      char buf[4096];
      ssize_t n = 0;
      while ((n = ::recv(fd, buf, sizeof buf, 0)) > 0) answer.append(buf, static_cast<size_t>(n));
    }
  }
  ::close(fd);
  // Without a blank line, find returns npos and substr keeps the whole answer.
  return answer.substr(0, answer.find("\r\n\r\n"));
}

// The value of `name` in an answer's head; nothing when absent.
std::optional<std::string> headerIn(const std::string& head, const std::string& name) {
  // The leading line break means the name must begin a line and match the server's exact spelling
  // and case.
  const std::string marker = "\r\n" + name + ": ";
  const auto at = head.find(marker);
  if (at == std::string::npos) return std::nullopt;
  const auto start = at + marker.size();
  // For the last header the head has no trailing line break, so find gives npos, npos minus start
  // is huge, and substr takes the rest.
  return head.substr(start, head.find("\r\n", start) - start);
}

// Whether a browser reads `location` as a path on the server that sent it:
// it drops tabs and line breaks and takes every backslash for a slash, then
// a second leading slash would start another host.
bool staysOnThisServer(std::string location) {
  // Example: "/\\/evil.example" becomes "///evil.example" after the replace and fails the check
  // because it starts with "//".
  std::erase_if(location, [](char c) { return c == '\t' || c == '\n' || c == '\r'; });
  std::replace(location.begin(), location.end(), '\\', '/');
  return location.starts_with("/") && !location.starts_with("//");
}

TEST_F(LoopbackServerTest, TokenRedirectNeverLeavesTheServer) {
  const std::string& t = server_->token();
  struct Case {
    std::string target;
    std::string location;
  };
  // Backslashes, doubled backslashes, mixed slashes and a tab in the path all collapse to one
  // leading slash; percent-encoded backslashes stay as they are, and backslashes are removed from
  // the query as well.
  const Case cases[] = {
      {"/\\evil.example/?token=" + t, "/evil.example/"},
      {"/\\\\evil.example/?token=" + t, "/evil.example/"},
      {"/\\/evil.example/?token=" + t, "/evil.example/"},
      {"//\\evil.example/x?token=" + t, "/evil.example/x"},
      {"/%5C%5Cevil.example/?token=" + t, "/%5C%5Cevil.example/"},
      {"/?token=" + t + "&x", "/?x"},
      {"/?token=" + t + "&\\\\evil.example", "/?evil.example"},
      {"/\\?token=" + t + "&x=\\y", "/?x=y"},
      {"/\t/evil.example/?token=" + t, "/evil.example/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    const std::string head = rawHead(server_->port(), c.target);
    // rfind with position 0 is a prefix test on the status line.
    ASSERT_EQ(head.rfind("HTTP/1.1 302", 0), 0u) << head;
    const std::optional<std::string> location = headerIn(head, "Location");
    ASSERT_TRUE(location.has_value()) << head;
    EXPECT_EQ(*location, c.location);
    EXPECT_TRUE(staysOnThisServer(*location)) << *location;
  }
}

TEST_F(LoopbackServerTest, RefusesRequestsWithoutTokenOrFromForeignHosts) {
  const std::string port = std::to_string(server_->port());
  struct Case {
    const char* name;
    httplib::Headers headers;
    int status;
  };
  const Case cases[] = {
      {"no token", {}, 403},
      {"wrong cookie", {{"Cookie", "mirel_token=abc"}}, 403},
      {"cookie", authed(), 200},
      {"header", {{"X-Mirel-Token", server_->token()}}, 200},
      {"localhost host", authed({{"Host", "localhost:" + port}}), 200},
      {"foreign host", authed({{"Host", "evil.example:" + port}}), 421},
      {"other port", authed({{"Host", "127.0.0.1:1"}}), 421},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto res = client_->Get("/", c.headers);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, c.status);
  }
}

TEST_F(LoopbackServerTest, PostsNeedTheServersOwnOrigin) {
  const std::string port = std::to_string(server_->port());
  const std::string body = json{{"command", "test.echo"}}.dump();
  struct Case {
    const char* name;
    httplib::Headers headers;
    int status;
  };
  // The Origin must be this server's scheme, loopback host and port; "null" is refused, and a
  // correct origin without the token is refused too.
  const Case cases[] = {
      {"no origin", authed(), 403},
      {"foreign origin", authed({{"Origin", "https://evil.example"}}), 403},
      {"opaque origin", authed({{"Origin", "null"}}), 403},
      {"other port", authed({{"Origin", "http://127.0.0.1:1"}}), 403},
      {"no token", {{"Origin", server_->origin()}}, 403},
      {"own origin", authed({{"Origin", server_->origin()}}), 200},
      {"localhost origin", authed({{"Origin", "http://localhost:" + port}}), 200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto res = client_->Post("/__mirel/ipc", c.headers, body, "application/json");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, c.status);
  }
}

TEST_F(LoopbackServerTest, JsonCallRoundTrip) {
  auto res = ipc({{"command", "test.echo"}, {"args", {{"word", "perro"}, {"n", 3}}}});
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(res->get_header_value("Content-Type"), "application/json");
  const json answer = json::parse(res->body);
  // Successful results are wrapped as ok plus value, and the content type is JSON.
  EXPECT_EQ(answer, (json{{"ok", true},
                          {"value",
                           {{"command", "test.echo"},
                            {"args", {{"word", "perro"}, {"n", 3}}},
                            {"window", "main"}}}}));

  auto noArgs = ipc({{"command", "test.args"}});
  ASSERT_TRUE(noArgs);
  // A call without args reaches the dispatcher with an empty object.
  EXPECT_EQ(json::parse(noArgs->body), (json{{"ok", true}, {"value", json::object()}}));
}

TEST_F(LoopbackServerTest, FailureHasCodeAndMessage) {
  auto res = ipc({{"command", "x.y"}, {"args", json::object()}});
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  // Dispatcher failures keep HTTP 200 and carry the code and message in the body, unlike malformed
  // calls, which get 400.
  EXPECT_EQ(json::parse(res->body),
            (json{{"ok", false}, {"code", "not_found"}, {"message", "Command x.y not found"}}));
}

TEST_F(LoopbackServerTest, RawBodyCallAndBytesResult) {
  // With a raw body, the command comes from X-Mirel-Command instead of JSON.
  httplib::Headers headers = authedPost({{"X-Mirel-Command", "test.reverse"}});
  const std::string payload("\x00\x01\x02\xff", 4);
  auto res = client_->Post("/__mirel/ipc", headers, payload, "application/octet-stream");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  // Byte results are marked with X-Mirel-Result and sent as octet-stream instead of wrapped in
  // JSON.
  EXPECT_EQ(res->get_header_value("X-Mirel-Result"), "bytes");
  EXPECT_EQ(res->get_header_value("Content-Type"), "application/octet-stream");
  EXPECT_EQ(res->body, std::string("\xff\x02\x01\x00", 4));

  // Arguments travel percent-encoded beside a raw body.
  headers = authedPost(
      {{"X-Mirel-Command", "test.args"}, {"X-Mirel-Args", "%7B%22name%22%3A%22caf%C3%A9%22%7D"}});
  res = client_->Post("/__mirel/ipc", headers, payload, "application/octet-stream");
  ASSERT_TRUE(res);
  EXPECT_EQ(json::parse(res->body), (json{{"ok", true}, {"value", {{"name", "caf\u00e9"}}}}));
}

TEST_F(LoopbackServerTest, MalformedCallsAreRefusedAsInvalidArgument) {
  struct Case {
    const char* name;
    std::string body;
    std::string type;
    httplib::Headers extra;
  };
  // Each case breaks one rule: unparsable JSON, a non-object, a missing or non-text command,
  // non-object args, a raw body with no command header, or undecodable args; every one gets 400
  // with invalid_argument.
  const Case cases[] = {
      {"not json", "{command:", "application/json", {}},
      {"not an object", "[1,2]", "application/json", {}},
      {"no command", R"({"args":{}})", "application/json", {}},
      {"command not text", R"({"command":7})", "application/json", {}},
      {"args not object", R"({"command":"test.echo","args":[1]})", "application/json", {}},
      {"raw without command", "xyz", "application/octet-stream", {}},
      {"raw with bad args",
       "xyz",
       "application/octet-stream",
       {{"X-Mirel-Command", "test.echo"}, {"X-Mirel-Args", "%7Bnope"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto res = client_->Post("/__mirel/ipc", authedPost(c.extra), c.body, c.type.c_str());
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 400);
    const json answer = json::parse(res->body);
    EXPECT_EQ(answer["ok"], false);
    EXPECT_EQ(answer["code"], "invalid_argument");
  }
}

TEST_F(LoopbackServerTest, CallsNestedTooDeepAreRefusedAndTheServerKeepsServing) {
  // Room for bodies of several hundred kilobytes, the size that once
  // overflowed the stack of the thread that handled the call.
  server_->stop();
  // 4 << 20 is 4,194,304 bytes, enough for bodies of about 600 KB to pass the size check and reach
  // the parser.
  LoopbackOptions options;
  options.maxBodyBytes = std::size_t{4} << 20;
  // The replaced server is the one TearDown stops.
  server_ = std::make_unique<LoopbackServer>(
      table_, fakeDispatch, loopbackConfig("https://api.example", "objects.example", "1.1.0"),
      options);
  server_->start(0);
  client_ = std::make_unique<httplib::Client>("127.0.0.1", server_->port());
  client_->set_read_timeout(std::chrono::seconds(20));

  std::string deepObjects;
  // 100,000 openings of five characters each; the matching braces follow, and the case adds the
  // outer one.
  for (int i = 0; i < 100'000; ++i) deepObjects += R"({"a":)";
  deepObjects += "1" + std::string(100'000, '}');
  std::string args513;
  // 513 levels, one more than the 512 the server accepts, sent through the args header of a raw
  // call.
  for (int i = 0; i < 513; ++i) args513 += R"({"a":)";
  args513 += "1" + std::string(513, '}');
  struct Case {
    const char* name;
    std::string body;
    std::string type;
    httplib::Headers extra;
  };
  const Case cases[] = {
      {"objects 100,000 deep",
       R"({"command":"test.echo","args":)" + deepObjects + "}",
       "application/json",
       {}},
      {"arrays 300,000 deep",
       R"({"command":"test.echo","args":{"a":)" + std::string(300'000, '[') +
           std::string(300'000, ']') + "}}",
       "application/json",
       {}},
      {"raw call with args 513 deep",
       "xyz",
       "application/octet-stream",
       {{"X-Mirel-Command", "test.echo"}, {"X-Mirel-Args", args513}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto res = client_->Post("/__mirel/ipc", authedPost(c.extra), c.body, c.type.c_str());
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 400);
    const json answer = json::parse(res->body);
    EXPECT_EQ(answer["code"], "invalid_argument");
    EXPECT_NE(answer["message"].get<std::string>().find("nests deeper than 512 levels"),
              std::string::npos);
    // After each refusal, an ordinary call must still succeed, so a refused body must not take the
    // server down.
    auto next = ipc({{"command", "test.echo"}, {"args", {{"n", 1}}}});
    ASSERT_TRUE(next);
    EXPECT_EQ(next->status, 200);
  }
}

TEST_F(LoopbackServerTest, OversizedBodyIs413) {
  // 8192 bytes exceed the 4096 limit, so the answer is 413 before any dispatch.
  auto res = client_->Post("/__mirel/ipc", authedPost({{"X-Mirel-Command", "test.reverse"}}),
                           std::string(8192, 'x'), "application/octet-stream");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 413);
}

TEST_F(LoopbackServerTest, ServesContentWithTypesAndRanges) {
  struct Case {
    const char* path;
    std::string body;
    const char* type;
  };
  // Directory paths map to their index.html, unknown paths fall back to the root index, and a
  // query string does not affect the lookup.
  const Case cases[] = {
      {"/", "<!doctype html><title>root</title>", "text/html"},
      {"/library/", "<!doctype html><title>library</title>", "text/html"},
      {"/no/such/page", "<!doctype html><title>root</title>", "text/html"},
      {"/app.js?v=2", "console.log('mirel');", "text/javascript"},
      {"/frequency/es/freq.json.gz", std::string(kGzip.begin(), kGzip.end()), "application/gzip"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    auto res = client_->Get(c.path, authed());
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(res->body, c.body);
    EXPECT_EQ(res->get_header_value("Content-Type"), c.type);
    EXPECT_FALSE(res->has_header("Content-Encoding"));
  }

  // Compression is never worth it over loopback, even when the client offers.
  auto offered = client_->Get("/app.js", authed({{"Accept-Encoding", "gzip, deflate, br"}}));
  ASSERT_TRUE(offered);
  EXPECT_FALSE(offered->has_header("Content-Encoding"));

  // "console.log('mirel');" is 21 bytes; bytes 0 to 6 are the seven characters "console", hence
  // Content-Range "bytes 0-6/21".
  auto part = client_->Get("/app.js", authed({{"Range", "bytes=0-6"}}));
  ASSERT_TRUE(part);
  EXPECT_EQ(part->status, 206);
  EXPECT_EQ(part->body, "console");
  EXPECT_EQ(part->get_header_value("Content-Range"), "bytes 0-6/21");

  // A range starting past byte 21 cannot be met, so the answer is 416.
  auto beyond = client_->Get("/app.js", authed({{"Range", "bytes=100-200"}}));
  ASSERT_TRUE(beyond);
  EXPECT_EQ(beyond->status, 416);
}

// Other servers on 127.0.0.1 are the same site, so their pages' requests
// carry the cookie; Sec-Fetch-Site tells them apart from the page's own.
TEST_F(LoopbackServerTest, RefusesOtherPagesOfTheSiteTheScriptDocumentAndEvents) {
  struct Site {
    std::optional<std::string> value;
    int status;
  };
  // Only an absent header, "none" and exactly "same-origin" pass; the comparison is
  // case-sensitive, so "Same-Origin" is refused.
  const Site sites[] = {
      {std::nullopt, 200}, {"none", 200},       {"same-origin", 200},
      {"same-site", 403},  {"cross-site", 403}, {"Same-Origin", 403},
  };
  // The same check covers the host script, the documents, the fallback page and the event stream.
  const char* routes[] = {"/__mirel/host.js", "/", "/library/", "/no/such/page", "/__mirel/events"};
  for (const char* route : routes) {
    for (const Site& site : sites) {
      SCOPED_TRACE(std::string(route) + " Sec-Fetch-Site: " + site.value.value_or("(absent)"));
      httplib::Headers headers = authed();
      if (site.value) headers.emplace("Sec-Fetch-Site", *site.value);
      // The head is enough, and an open event stream never ends by itself.
      int status = 0;
      std::string body;
      httplib::Client client("127.0.0.1", server_->port());
      client.set_read_timeout(std::chrono::seconds(20));
      client.Get(
          route, headers,
          [&](const httplib::Response& res) {
            status = res.status;
            // Returning false on a 200 stops the read after the head so the event stream cannot
            // block; a 403 is read in full so its body can be checked.
            return res.status != 200;
          },
          [&](const char* data, size_t n) {
            body.append(data, n);
            return true;
          });
      EXPECT_EQ(status, site.status);
      // A refusal must not leak the host script or a page.
      if (site.status == 403) {
        EXPECT_EQ(body.find("__MIREL"), std::string::npos);
        EXPECT_EQ(body.find("<title>"), std::string::npos);
      }
    }
  }
}

TEST_F(LoopbackServerTest, OnlyTheApplicationFramesItsDocument) {
  // Every HTML answer, including the fallback for unknown paths, limits framing to the same
  // origin.
  for (const char* path : {"/", "/index.html", "/library/", "/no/such/page"}) {
    SCOPED_TRACE(path);
    auto res = client_->Get(path, authed());
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(res->get_header_value("Content-Security-Policy"), "frame-ancestors 'self'");
    EXPECT_EQ(res->get_header_value("X-Frame-Options"), "DENY");
  }
}

TEST_F(LoopbackServerTest, HostScriptCarriesTheConfiguration) {
  auto res = client_->Get("/__mirel/host.js", authed());
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(res->get_header_value("Content-Type"), "text/javascript");
  const std::string prefix = "window.__MIREL_CONFIG__ = ";
  // The body must start with the configuration assignment; the object is then cut at the first
  // semicolon and line break and parsed.
  ASSERT_EQ(res->body.rfind(prefix, 0), 0u);
  std::string object = res->body.substr(prefix.size());
  object = object.substr(0, object.find(";\n"));
  EXPECT_EQ(json::parse(object), (json{{"platform", "desktop-host"},
                                       {"transport", "loopback"},
                                       {"apiBase", "https://api.example"},
                                       {"storageDomain", "objects.example"},
                                       {"version", "1.1.0"}}));
}

// The object assigned to window.__MIREL_PREFS__ in a host script.
json prefsIn(const std::string& script) {
  const std::string marker = "window.__MIREL_PREFS__ = ";
  auto at = script.find(marker);
  // Returns JSON null when the marker is missing, so a script without settings fails the
  // comparison.
  if (at == std::string::npos) return nullptr;
  std::string object = script.substr(at + marker.size());
  // Cuts at the last semicolon, so semicolons inside values do not end the object early.
  return json::parse(object.substr(0, object.rfind(';')));
}

TEST_F(LoopbackServerTest, HostScriptCarriesTheSettingsAsTheyAreAtRequestTime) {
  auto first = client_->Get("/__mirel/host.js", authed());
  ASSERT_TRUE(first);
  EXPECT_EQ(prefsIn(first->body), json::object());

  // Values include a script closing tag, an HTML comment opener and a non-ASCII key; the server
  // must escape each '<' and still produce JSON that parses back to the same values.
  const json values = {{"mirel.theme", "\"dark\""},
                       {"mirel:view-settings", "{\"note\":\"</script><script>x()</script>\"}"},
                       {"emoji 📚", "<!--"}};
  {
    std::lock_guard lock(prefsMutex_);
    prefs_ = values;
  }
  auto second = client_->Get("/__mirel/host.js", authed());
  ASSERT_TRUE(second);
  // no-store makes the browser fetch the script again and see current settings.
  EXPECT_EQ(second->get_header_value("Cache-Control"), "no-store");
  // Nothing in a value can end the script element it may be inlined in.
  EXPECT_EQ(second->body.find('<'), std::string::npos);
  EXPECT_EQ(prefsIn(second->body), values);
}

TEST(HostPrefsScript, AbsentOrFailingSnapshots) {
  // A missing callback produces no settings line at all; a throwing one produces an empty object.
  EXPECT_EQ(hostPrefsScript(nullptr), "");
  EXPECT_EQ(hostPrefsScript([]() -> json { throw std::runtime_error("database damaged"); }),
            "window.__MIREL_PREFS__ = {};\n");
  EXPECT_EQ(hostPrefsScript([] {
              return json{{"a", "<b>"}};
            }),
            "window.__MIREL_PREFS__ = {\"a\":\"\\u003cb>\"};\n");
}

// Collects an event stream on its own client until the server ends it.
class EventReader {
 public:
  EventReader(int port, httplib::Headers headers) {
    // The thread copies the port and headers; the body callback appends under the mutex and wakes
    // any waiter.
    thread_ = std::thread([this, port, headers] {
      httplib::Client client("127.0.0.1", port);
      client.set_read_timeout(std::chrono::seconds(30));
      auto res = client.Get("/__mirel/events", headers, [this](const char* data, size_t n) {
        std::lock_guard lock(mutex_);
        text_.append(data, n);
        changed_.notify_all();
        return true;
      });
      // Runs once Get returns, whether the server ended the stream or refused it; -1 marks a
      // request with no response.
      std::lock_guard lock(mutex_);
      status_ = res ? res->status : -1;
      ended_ = true;
      changed_.notify_all();
    });
  }
  // Joining blocks until the stream ends, so each test must end it (by a refusal or by stopping
  // the server) before the reader leaves scope; TearDown runs only afterwards.
  ~EventReader() { thread_.join(); }

  // Waits (with a generous deadline, so a broken server fails the test
  // instead of hanging it) until the text received contains `needle`.
  bool waitFor(const std::string& needle) {
    std::unique_lock lock(mutex_);
    // The predicate also wakes on ended_, and the needle is checked again, so a stream that closed
    // without it returns false at once instead of waiting out the deadline.
    return changed_.wait_for(lock, std::chrono::seconds(20), [&] {
      return text_.find(needle) != std::string::npos || ended_;
    }) && text_.find(needle) != std::string::npos;
  }
  bool waitEnded() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(20), [&] { return ended_; });
  }
  std::string text() {
    std::lock_guard lock(mutex_);
    return text_;
  }
  int status() {
    std::lock_guard lock(mutex_);
    return status_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::string text_;
  bool ended_ = false;
  int status_ = 0;
  std::thread thread_;
};

TEST_F(LoopbackServerTest, DeliversEventsOverServerSentEvents) {
  EventReader reader(server_->port(), authed());
  // Waiting for the connected comment ensures the stream is subscribed before anything is
  // delivered.
  ASSERT_TRUE(reader.waitFor(": connected"));
  const json record = {{"event", "deep-link://new-url"},
                       {"id", 1},
                       {"payload", {"mirel://auth-callback?code=1"}},
                       {"handler", 7}};
  // Events are delivered per window, and this stream belongs to "main", so the other window's
  // event must never appear.
  server_->deliver("other-window", {{"event", "ignored"}});
  server_->deliver("main", record);
  // The record must arrive as its own event: a compact data line between blank lines.
  ASSERT_TRUE(reader.waitFor("\n\n" + std::string("data: ") + record.dump() + "\n\n"));
  EXPECT_EQ(reader.text().find("ignored"), std::string::npos);

  // Stopping the server ends an open stream instead of waiting for it.
  server_->stop();
  // stop must end the open stream, or the reader's destructor would block.
  EXPECT_TRUE(reader.waitEnded());
}

TEST_F(LoopbackServerTest, EventStreamNeedsTheToken) {
  // No token: the stream is refused with 403 and ends immediately.
  EventReader reader(server_->port(), {});
  EXPECT_TRUE(reader.waitEnded());
  EXPECT_EQ(reader.status(), 403);
}

TEST_F(LoopbackServerTest, SurvivesMalformedRequests) {
  // Non-HTTP bytes, a method without a target, a negative and an overflowing Content-Length, and
  // invalid percent escapes including a NUL byte.
  const char* garbage[] = {
      "\x01\x02\x03 nonsense\r\n\r\n",
      "GET\r\n\r\n",
      "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: -5\r\n\r\n",
      "POST /__mirel/ipc HTTP/1.1\r\nContent-Length: 99999999999999999999\r\n\r\n",
      "GET /%ff%fe%00 HTTP/1.1\r\n\r\n",
  };
  for (const char* request : garbage) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(server_->port()));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_GT(::send(fd, request, std::strlen(request), MSG_NOSIGNAL), 0);
    ::shutdown(fd, SHUT_WR);
    char buf[512];
    while (::recv(fd, buf, sizeof buf, 0) > 0) {
    }
    ::close(fd);
  }
  // After all the garbage, a normal request must still get 200.
  auto res = client_->Get("/", authed());
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
}

TEST(LoopbackServerStart, BusyPortIsNotAvailable) {
  // A plain listening socket (no port sharing) holds the port.
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  // Port 0 on loopback lets the OS choose; getsockname then reads back which port is held.
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(fd, 1), 0);
  ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len), 0);

  const ContentTable empty = ContentTable::fromImage({});
  LoopbackServer server(empty, fakeDispatch, json::object());
  try {
    // start must throw on the held port; reaching the next line means it did not.
    server.start(ntohs(addr.sin_port));
    ADD_FAILURE() << "started on a busy port";
  } catch (const Error& e) {
    EXPECT_EQ(e.code(), "not_available");
  }
  // A failed start leaves port at 0, and stop on a server that never started must be harmless even
  // twice.
  EXPECT_EQ(server.port(), 0);
  server.stop();
  server.stop();
  ::close(fd);
}

}  // namespace
}  // namespace mirel::host

namespace mirel::host {
namespace {

// The book resource route over a real library folder and a real book.
class LoopbackBookRouteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // MIREL_SOURCE_DIR points at the source tree, where the test book is read in binary mode.
    std::ifstream in(std::filesystem::path(MIREL_SOURCE_DIR) / "testdata/books/fixed-rtl.epub",
                     std::ios::binary);
    Bytes book((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // An empty read means the file is missing, so the test stops here instead of storing nothing.
    ASSERT_FALSE(book.empty());
    hash_ = hashBlob(book);
    // The book is stored under its content hash, which the route's URLs then use.
    library_.putBookFile(hash_, book, "application/epub+zip");
    image_ = buildContentImage({{"/index.html", bytesOf("<!doctype html><title>root</title>")}});
    table_ = ContentTable::fromImage(image_);
    LoopbackOptions options;
    auto route = books::makeBookRoute(library_);
    // Adapts the book route's response to the server's RouteAnswer, carrying status, type, headers
    // and body.
    options.bookRoute = [route](const std::string& path, std::optional<std::string> range) {
      books::BookResponse r = route(path, std::move(range));
      return RouteAnswer{r.status, r.contentType, r.headers, r.body};
    };
    server_ = std::make_unique<LoopbackServer>(table_, fakeDispatch, json::object(), options);
    server_->start(0);
    client_ = std::make_unique<httplib::Client>("127.0.0.1", server_->port());
  }

  httplib::Headers authed(httplib::Headers extra = {}) const {
    extra.emplace("Cookie", "mirel_token=" + server_->token());
    return extra;
  }

  mirel::testing::TempDir dir_;
  // Declared after dir_, so the temporary folder exists before the library is built on it.
  LibraryStore library_{dir_.path()};
  std::string hash_;
  std::vector<std::uint8_t> image_;
  ContentTable table_;
  std::unique_ptr<LoopbackServer> server_;
  std::unique_ptr<httplib::Client> client_;
};

TEST_F(LoopbackBookRouteTest, ServesCanonicalSectionsAndResources) {
  const std::string base = "/__mirel/book/" + hash_ + "/";
  // Sections come back as XHTML under the book content policy, with scripts removed, resource
  // links rewritten to absolute paths under the book's base, and no host configuration injected.
  auto page = client_->Get(base + "OEBPS/text/page1.xhtml", authed());
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_EQ(page->get_header_value("Content-Type"), "application/xhtml+xml; charset=utf-8");
  EXPECT_EQ(page->get_header_value("Content-Security-Policy"),
            books::bookContentPolicy(false, false));
  EXPECT_EQ(page->body.find("<script"), std::string::npos);
  EXPECT_NE(page->body.find(base + "OEBPS/style.css"), std::string::npos);
  EXPECT_EQ(page->body.find("__MIREL_CONFIG__"), std::string::npos);

  // %20 is decoded to match the stored name with a space, and the range returns the first four
  // bytes with 206.
  auto image =
      client_->Get(base + "OEBPS/images/cover%20art.png", authed({{"Range", "bytes=0-3"}}));
  ASSERT_TRUE(image);
  EXPECT_EQ(image->status, 206);
  EXPECT_EQ(image->body, "\x89PNG");
  EXPECT_EQ(image->get_header_value("Content-Security-Policy"),
            books::bookContentPolicy(false, false));

  auto missing = client_->Get(base + "OEBPS/nothing.png", authed());
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->status, 404);
  // A malformed hash is a 400, while a missing resource in a valid book is a 404.
  auto bad = client_->Get("/__mirel/book/zzz/x", authed());
  ASSERT_TRUE(bad);
  EXPECT_EQ(bad->status, 400);
  // The token gate applies to the route like to everything else.
  auto anonymous = client_->Get(base + "OEBPS/text/page1.xhtml");
  ASSERT_TRUE(anonymous);
  EXPECT_EQ(anonymous->status, 403);
}

}  // namespace
}  // namespace mirel::host
