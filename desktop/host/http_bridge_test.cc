/*
 * Tests the HTTP bridge end to end. TestServer answers fixed routes on loopback and records every
 * request, and BridgeTest drives the bridge through a Dispatcher with the plugin:http commands. A
 * request goes through fetch, which returns a request id, then fetch_send, which returns the head
 * with a body id, then repeated fetch_read_body calls until the end marker. An id that is consumed
 * or cancelled then answers unknown_id. The plain TEST cases at the end build HttpBridge directly,
 * to set limits, to reach a closed port, or to route a configured origin to an in-process
 * service::Service.
 */
#include "desktop/host/http_bridge.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include "core/error.h"
#include "core/local_http_server_for_tests.h"
#include "desktop/host/dispatcher.h"
#include "service/service.h"

namespace mirel::host {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

// One request as the server received it; headers is a multimap, so repeated names such as two
// X-Trace values stay as separate entries.
struct Seen {
  std::string method;
  std::string path;
  std::string body;
  httplib::Headers headers;
};

// A real HTTP server on 127.0.0.1 that records every request it receives.
class TestServer {
 public:
  // Every route is registered before start() and wrapped by recorded(), so any request that
  // reaches a handler is logged, even when the handler then blocks.
  TestServer() {
    server_.server().Get("/hello", recorded([](const httplib::Request&, httplib::Response& res) {
                           res.set_content("hi", "text/plain");
                         }));
    // A 204 with no content, for which the bridge must still give a head and a body that ends at
    // once.
    server_.server().Get("/nocontent", recorded([](const httplib::Request&,
                                                   httplib::Response& res) { res.status = 204; }));
    // Echoes the request body, so a test reads back exactly what the bridge sent.
    server_.server().Post("/echo",
                          recorded([](const httplib::Request& req, httplib::Response& res) {
                            res.set_content(req.body, "application/octet-stream");
                          }));
    // Redirects back to /hello on the same origin, which stays inside the bridge's scope.
    server_.server().Get("/redirect", recorded([](const httplib::Request&, httplib::Response& res) {
                           res.set_redirect("/hello", 302);
                         }));
    // Redirects to whatever the to query parameter names, so a test can point the bridge at
    // another origin.
    server_.server().Get("/away", recorded([](const httplib::Request& req, httplib::Response& res) {
                           res.set_redirect(req.get_param_value("to"), 302);
                         }));
    // A body of over 3 MiB, large enough to need many reads through a bounded body queue.
    server_.server().Get("/big", recorded([](const httplib::Request&, httplib::Response& res) {
                           res.set_content(bigBody(), "application/octet-stream");
                         }));
    server_.server().Get("/stream", recorded([](const httplib::Request&, httplib::Response& res) {
                           // Chunked transfer: the provider is called with the count of bytes sent
                           // so far. It writes abc at offsets 0, 3 and 6 and ends the stream at
                           // offset 9, so the body is abcabcabc.
                           res.set_chunked_content_provider(
                               "text/plain", [](size_t offset, httplib::DataSink& sink) {
                                 if (offset >= 9) {
                                   sink.done();
                                   return true;
                                 }
                                 sink.write("abc", 3);
                                 return true;
                               });
                         }));
    // Answers only once two requests wait here together (or after a guard
    // time, saying so), which a bridge that serialises requests cannot do.
    server_.server().Get("/pair", recorded([this](const httplib::Request&, httplib::Response& res) {
                           // Each arriving request counts itself under the lock and wakes the
                           // other; wait_for releases the lock while it waits, so a second request
                           // can get in.
                           std::unique_lock lock(mutex_);
                           ++waiting_;
                           changed_.notify_all();
                           // With two requests in flight, both see waiting_ at 2 and answer
                           // together; a lone request gives up after 20 seconds and says alone.
                           bool together = changed_.wait_for(lock, std::chrono::seconds(20),
                                                             [&] { return waiting_ >= 2; });
                           res.set_content(together ? "together" : "alone", "text/plain");
                         }));
    server_.server().Get("/hang", recorded([this](const httplib::Request&, httplib::Response& res) {
                           // Holds the answer until the destructor sets released_ or 30 seconds
                           // pass, so a send to /hang stays pending while a test cancels it.
                           std::unique_lock lock(mutex_);
                           changed_.wait_for(lock, std::chrono::seconds(30),
                                             [&] { return released_; });
                           res.set_content("late", "text/plain");
                         }));
    server_.start();
  }
  // Runs before server_ is destroyed, so /hang handlers wake and return and stopping the server
  // does not wait out their 30-second guard.
  ~TestServer() {
    {
      std::lock_guard lock(mutex_);
      released_ = true;
    }
    changed_.notify_all();
  }

  std::string origin() const { return server_.base(); }
  int port() const { return server_.port(); }
  // Returns a copy taken under the lock, so a test can inspect it while handlers are still
  // running.
  std::vector<Seen> seen() {
    std::lock_guard lock(mutex_);
    return seen_;
  }
  // Returns the same bytes on every call, so tests compare the received body with a fresh copy.
  // The size is 3 * 1024 * 1024 + 17 = 3,145,745 bytes, which includes NULs. Each byte mixes its
  // offset with its 1024-byte block, so a chunk moved or dropped changes the content; byte 1024 is
  // (7168 + 1) % 251 = 141.
  static std::string bigBody() {
    std::string body(3 * 1024 * 1024 + 17, '\0');
    for (std::size_t i = 0; i < body.size(); ++i) {
      body[i] = static_cast<char>((i * 7 + i / 1024) % 251);
    }
    return body;
  }

 private:
  // Records a request before answering it, so a client that has its answer
  // also finds the request in seen().
  httplib::Server::Handler recorded(httplib::Server::Handler handler) {
    // The inner scope releases mutex_ before handler runs, because /pair and /hang lock it
    // themselves. A blocked handler has therefore already been recorded.
    return [this, handler](const httplib::Request& req, httplib::Response& res) {
      {
        std::lock_guard lock(mutex_);
        seen_.push_back({req.method, req.path, req.body, req.headers});
      }
      handler(req, res);
    };
  }

  // Guards seen_, waiting_ and released_; changed_ is signalled whenever waiting_ or released_
  // changes.
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Seen> seen_;
  // Never decremented, so once two requests have arrived, any later /pair request answers together
  // at once.
  int waiting_ = 0;
  bool released_ = false;
  // Last, so that it stops, and its handlers end, before what they use goes.
  mirel::testing::LocalHttpServer server_;
};

// Builds the clientConfig object that fetch takes. Null data leaves the body to the raw bytes
// passed with the fetch call, and headers is an array of name and value pairs.
json config(const std::string& method, const std::string& url, json data = nullptr,
            json headers = json::array()) {
  return {{"method", method}, {"url", url}, {"headers", headers}, {"data", data}};
}

class BridgeTest : public ::testing::Test {
 protected:
  BridgeTest() {
    // Names the directory after the process id and the test name, so no two tests share data.
    dir_ = fs::temp_directory_path() /
           ("mirel-bridge-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    HostOptions options;
    // The API base is the test server, so its origin lies inside the bridge's scope; the storage
    // domain and page origin are the values the scope and Origin tests expect.
    options.apiBase = server_.origin();
    options.storageDomain = "objects.mirel.app";
    options.pageOrigin = "mirel-app://localhost";
    options.dataDir = dir_;
    dispatcher_ = std::make_unique<Dispatcher>(std::move(options), core_);
  }
  // The dispatcher, which was given dir_ as its data directory, is destroyed before the directory
  // is removed.
  ~BridgeTest() override {
    dispatcher_.reset();
    fs::remove_all(dir_);
  }

  // Runs one command synchronously through the dispatcher and returns its result, whether it
  // succeeded or not.
  CallResult call(std::string command, json args, Bytes bytes = {}) {
    Call c;
    c.command = std::move(command);
    c.args = std::move(args);
    c.bytes = std::move(bytes);
    return dispatcher_->dispatchSync(c);
  }
  // Like call, but records a test failure with the code and message when the call fails; the value
  // is returned either way.
  json ok(std::string command, json args, Bytes bytes = {}) {
    CallResult r = call(command, std::move(args), std::move(bytes));
    EXPECT_TRUE(r.ok) << command << ": " << r.errorCode << ": " << r.errorMessage;
    return r.value;
  }
  // Folds a result into one string, either ok or code: message, so a failure compares with a
  // single EXPECT_EQ.
  std::string failure(std::string command, json args) {
    CallResult r = call(command, std::move(args));
    return r.ok ? std::string("ok") : r.errorCode + ": " + r.errorMessage;
  }
  // One fetch_read_body call; the chunk comes back as bytes, and an answer without bytes gives an
  // empty Bytes.
  Bytes read(const json& bodyId) {
    CallResult r = call("plugin:http|fetch_read_body", {{"rid", bodyId}});
    EXPECT_TRUE(r.ok) << r.errorCode << ": " << r.errorMessage;
    return r.bytes.value_or(Bytes{});
  }
  // The whole body, read as the interface does, and the number of reads.
  std::pair<std::string, int> readAll(const json& bodyId) {
    // Each data chunk ends with a 0 byte, which is stripped. The single byte 1 marks the end, and
    // an empty answer marks a failed read. For /hello the reads give h, i, 0 and then 1, so the
    // body is hi after two reads.
    std::string body;
    int reads = 0;
    while (true) {
      Bytes chunk = read(bodyId);
      ++reads;
      if (chunk.empty()) return {body + "<read failed>", reads};
      if (chunk.size() == 1 && chunk[0] == 1) return {body, reads};
      EXPECT_EQ(chunk.back(), 0);
      body.append(chunk.begin(), chunk.end() - 1);
    }
  }
  // Creates the request and sends it; the raw bytes travel with the fetch call, not with the send.
  json fetchHead(const json& clientConfig, Bytes bytes = {}) {
    json rid = ok("plugin:http|fetch", {{"clientConfig", clientConfig}}, std::move(bytes));
    return ok("plugin:http|fetch_send", {{"rid", rid}});
  }

  // Declared first, so it is destroyed last, after the dispatcher.
  TestServer server_;
  fs::path dir_;
  CommandRegistry core_;
  // Built in the constructor body with core_, which is declared earlier and so outlives it.
  std::unique_ptr<Dispatcher> dispatcher_;
};

// A 204 yields a head at once, and the very first read returns the end marker.
TEST_F(BridgeTest, NoContentAnswerHasAHeadAndAnEmptyBody) {
  json head = fetchHead(config("GET", server_.origin() + "/nocontent"));
  EXPECT_EQ(head["status"], 204);
  EXPECT_EQ(head["statusText"], "No Content");
  EXPECT_EQ(read(head["rid"]), Bytes{1});
}

TEST_F(BridgeTest, OneChunkBodyTakesTwoReads) {
  json head = fetchHead(config("GET", server_.origin() + "/hello"));
  EXPECT_EQ(head["status"], 200);
  EXPECT_EQ(head["statusText"], "OK");
  EXPECT_EQ(head["url"], server_.origin() + "/hello");
  // The headers arrive as JSON, and finding text/plain in the dump is enough to see the
  // Content-Type.
  EXPECT_NE(head["headers"].dump().find("text/plain"), std::string::npos);
  EXPECT_EQ(read(head["rid"]), (Bytes{'h', 'i', 0}));
  EXPECT_EQ(read(head["rid"]), Bytes{1});
  // The end released the body id.
  EXPECT_EQ(call("plugin:http|fetch_read_body", {{"rid", head["rid"]}}).errorCode, "unknown_id");
}

// Cancelling right after the head frees the body id, even with 3 MiB unread; a second cancel then
// fails as well.
TEST_F(BridgeTest, CancellingAfterTheHeadReleasesTheBody) {
  json head = fetchHead(config("GET", server_.origin() + "/big"));
  ok("plugin:http|fetch_cancel_body", {{"rid", head["rid"]}});
  EXPECT_EQ(call("plugin:http|fetch_read_body", {{"rid", head["rid"]}}).errorCode, "unknown_id");
  EXPECT_EQ(call("plugin:http|fetch_cancel_body", {{"rid", head["rid"]}}).errorCode, "unknown_id");
}

TEST_F(BridgeTest, EmptyPostSendsNoBodyButTheGivenHeadersAndOrigin) {
  // Both X-Trace entries must be sent in order, not merged or overwritten.
  json headers = json::array({{"X-Trace", "1"}, {"X-Trace", "2"}, {"Content-Type", "text/plain"}});
  json head = fetchHead(config("POST", server_.origin() + "/echo", nullptr, headers));
  // With null data and no raw bytes, the echo returns an empty body.
  EXPECT_EQ(readAll(head["rid"]).first, "");
  std::vector<Seen> seen = server_.seen();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "POST");
  EXPECT_EQ(seen[0].body, "");
  auto traces = seen[0].headers.equal_range("X-Trace");
  std::vector<std::string> values;
  for (auto it = traces.first; it != traces.second; ++it) values.push_back(it->second);
  EXPECT_EQ(values, (std::vector<std::string>{"1", "2"}));
  // With no Origin among the given headers, exactly one Origin is added, taken from the page
  // origin.
  ASSERT_EQ(seen[0].headers.count("Origin"), 1u);
  EXPECT_EQ(seen[0].headers.find("Origin")->second, "mirel-app://localhost");
}

TEST_F(BridgeTest, CallerOriginIsKept) {
  // A caller's lower-case origin header replaces the default rather than adding a second one;
  // httplib header names compare without regard to case.
  fetchHead(config("GET", server_.origin() + "/hello", nullptr,
                   json::array({{"origin", "https://x.example"}})));
  std::vector<Seen> seen = server_.seen();
  ASSERT_EQ(seen.size(), 1u);
  ASSERT_EQ(seen[0].headers.count("Origin"), 1u);
  EXPECT_EQ(seen[0].headers.find("Origin")->second, "https://x.example");
}

TEST_F(BridgeTest, BodyComesFromDataOrFromTheRawBytes) {
  // JSON data is a list of byte values, here 104, 0 and 255, which are sent as h, a NUL and 0xff.
  json head = fetchHead(config("POST", server_.origin() + "/echo", {104, 0, 255}));
  EXPECT_EQ(readAll(head["rid"]).first, std::string("h\0\xff", 3));
  // With no data in the config, the raw bytes of the fetch call become the body.
  head = fetchHead(config("POST", server_.origin() + "/echo"), Bytes{'r', 'a', 'w'});
  EXPECT_EQ(readAll(head["rid"]).first, "raw");
}

TEST_F(BridgeTest, UrlsOutsideTheScopeFailBeforeAnythingIsSent) {
  std::string port = std::to_string(server_.port());
  const std::pair<std::string, std::string> cases[] = {
      {"http://localhost:" + port + "/hello",
       "scope_denied: url not allowed on the configured scope: http://localhost:" + port +
           "/hello"},
      {"http://127.0.0.1:" + port + "@localhost:" + port + "/hello",
       "scope_denied: url not allowed on the configured scope: http://127.0.0.1:" + port +
           "@localhost:" + port + "/hello"},
      {"ftp://127.0.0.1:" + port + "/hello", "unsupported_scheme: scheme ftp not supported"},
      {"https://objects.mirel.app/x",
       "scope_denied: url not allowed on the configured scope: https://objects.mirel.app/x"},
  };
  for (const auto& [url, expected] : cases) {
    EXPECT_EQ(failure("plugin:http|fetch", {{"clientConfig", config("GET", url)}}), expected);
  }
  // The server's log is empty, so every refusal happened before anything was sent.
  EXPECT_TRUE(server_.seen().empty());
}

TEST_F(BridgeTest, RefusesDangerAndMalformedRequests) {
  std::string url = server_.origin() + "/hello";
  json danger = config("GET", url);
  // A request to accept invalid certificates is refused with its own code, not invalid_argument.
  danger["danger"] = {{"acceptInvalidCerts", true}};
  EXPECT_EQ(failure("plugin:http|fetch", {{"clientConfig", danger}}),
            "not_allowed: relaxed certificate checks (danger) are not allowed");
  // Each entry must fail with invalid_argument. The entries cover byte values outside 0 to 255,
  // text data, methods with a space or CRLF, and a header value with CRLF or a header name with a
  // space. They also cover a one-element header pair, headers that are not an array, a missing
  // method, a negative redirect limit, a non-numeric timeout and a proxy setting.
  const json bad[] = {
      config("GET", url, {1, 256}),
      config("GET", url, {1, -1}),
      config("GET", url, "text"),
      config("GE T", url),
      config("GET\r\nX: y", url),
      config("GET", url, nullptr, {{"X-A", "1\r\nX-Injected: 1"}}),
      config("GET", url, nullptr, {{"Bad Name", "1"}}),
      config("GET", url, nullptr, {{"X-A"}}),
      config("GET", url, nullptr, "X-A: 1"),
      json{{"url", url}},
      json{{"method", "GET"}, {"url", url}, {"maxRedirections", -1}},
      json{{"method", "GET"}, {"url", url}, {"connectTimeout", "soon"}},
      json{{"method", "GET"}, {"url", url}, {"proxy", "http://proxy"}},
  };
  for (const json& c : bad) {
    EXPECT_EQ(call("plugin:http|fetch", {{"clientConfig", c}}).errorCode, "invalid_argument")
        << c.dump();
  }
  EXPECT_TRUE(server_.seen().empty());
}

TEST_F(BridgeTest, FollowsRedirectsUpToTheLimit) {
  // The default config follows the 302 to /hello, and the head's url reports where the answer came
  // from, not the URL that was asked for.
  json head = fetchHead(config("GET", server_.origin() + "/redirect"));
  EXPECT_EQ(head["status"], 200);
  EXPECT_EQ(head["url"], server_.origin() + "/hello");
  EXPECT_EQ(readAll(head["rid"]).first, "hi");

  json noFollow = config("GET", server_.origin() + "/redirect");
  // A limit of 0 hands back the 302 itself, with the original url.
  noFollow["maxRedirections"] = 0;
  head = fetchHead(noFollow);
  EXPECT_EQ(head["status"], 302);
  EXPECT_EQ(head["url"], server_.origin() + "/redirect");
  // Drains the body, so its id is released.
  readAll(head["rid"]);
}

TEST_F(BridgeTest, RedirectsLeavingTheScopeAreNotFollowed) {
  // A second server on another port, outside the scope; its empty log shows that the bridge never
  // connected to it.
  TestServer elsewhere;
  // Both targets leave the scope: the other server's origin has a different port, and localhost is
  // another host on that port. The X-Secret header must not be carried to either.
  for (const std::string& target :
       {elsewhere.origin() + "/hello",
        "http://localhost:" + std::to_string(elsewhere.port()) + "/hello"}) {
    json rid = ok("plugin:http|fetch",
                  {{"clientConfig", config("GET", server_.origin() + "/away?to=" + target, nullptr,
                                           json::array({json::array({"X-Secret", "s"})}))}});
    // The refusal shows at send, because the redirect target is only known once the first answer
    // arrives.
    CallResult sent = call("plugin:http|fetch_send", {{"rid", rid}});
    EXPECT_FALSE(sent.ok) << target;
    EXPECT_NE(sent.errorMessage.find("redirect refused"), std::string::npos) << sent.errorMessage;
  }
  EXPECT_TRUE(elsewhere.seen().empty());
}

TEST_F(BridgeTest, ChunkedBodiesArriveWhole) {
  json head = fetchHead(config("GET", server_.origin() + "/stream"));
  EXPECT_EQ(readAll(head["rid"]).first, "abcabcabc");
}

TEST_F(BridgeTest, TwoSlowRequestsAreInFlightAtOnce) {
  // fetch runs synchronously but fetch_send goes through dispatch, so both sends are pending at
  // once; each result arrives through its promise.
  std::promise<CallResult> first, second;
  auto start = [&](std::promise<CallResult>& result) {
    Call c;
    c.command = "plugin:http|fetch";
    c.args = {{"clientConfig", config("GET", server_.origin() + "/pair")}};
    json rid = dispatcher_->dispatchSync(c).value;
    Call send;
    send.command = "plugin:http|fetch_send";
    send.args = {{"rid", rid}};
    // result is captured by reference; the promises outlive the callbacks because the test waits
    // on both futures.
    dispatcher_->dispatch(send, [&result](CallResult r) { result.set_value(std::move(r)); });
  };
  start(first);
  start(second);
  for (auto* p : {&first, &second}) {
    CallResult head = p->get_future().get();
    ASSERT_TRUE(head.ok) << head.errorMessage;
    // together shows that both requests were inside /pair at the same time; alone would mean the
    // second waited for the first.
    EXPECT_EQ(readAll(head.value["rid"]).first, "together");
  }
}

TEST_F(BridgeTest, CancellingAPendingRequestEndsItsSend) {
  // /hang holds its answer until the server is destroyed, so the send stays pending.
  json rid = ok("plugin:http|fetch", {{"clientConfig", config("GET", server_.origin() + "/hang")}});
  std::promise<CallResult> sent;
  Call send;
  send.command = "plugin:http|fetch_send";
  send.args = {{"rid", rid}};
  dispatcher_->dispatch(send, [&sent](CallResult r) { sent.set_value(std::move(r)); });
  // The cancel may land before or after the dispatched send has taken the id.
  ok("plugin:http|fetch_cancel", {{"rid", rid}});
  CallResult r = sent.get_future().get();
  // The send either saw the cancellation or started after the id was gone.
  EXPECT_FALSE(r.ok);
  EXPECT_TRUE(r.errorCode == "cancelled" || r.errorCode == "unknown_id") << r.errorCode;
  if (r.errorCode == "cancelled") {
    EXPECT_EQ(r.errorMessage, "Request cancelled");
  }
  // The cancel consumed the id, so a second cancel finds nothing.
  EXPECT_EQ(call("plugin:http|fetch_cancel", {{"rid", rid}}).errorCode, "unknown_id");
}

TEST_F(BridgeTest, UnknownIdsFail) {
  for (const char* command : {"plugin:http|fetch_send", "plugin:http|fetch_read_body",
                              "plugin:http|fetch_cancel", "plugin:http|fetch_cancel_body"}) {
    // 4242 was never issued, so each command that takes an id refuses it.
    EXPECT_EQ(call(command, {{"rid", 4242}}).errorCode, "unknown_id") << command;
  }
}

TEST_F(BridgeTest, ARequestIdIsConsumedBySend) {
  json rid =
      ok("plugin:http|fetch", {{"clientConfig", config("GET", server_.origin() + "/hello")}});
  json head = ok("plugin:http|fetch_send", {{"rid", rid}});
  // The head carries a new body id, distinct from the request id that send used up.
  EXPECT_NE(head["rid"], rid);
  EXPECT_EQ(call("plugin:http|fetch_send", {{"rid", rid}}).errorCode, "unknown_id");
  readAll(head["rid"]);
}

TEST(HttpBridge, NetworkFailuresAreReportedBySend) {
  // A port that was free a moment ago: bound, then closed without listening.
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  // The address is zeroed, so its port is 0 and the system picks a free one; getsockname reads it
  // back.
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  // The port is read before the socket closes, and nothing listens on it afterwards.
  int closedPort = ntohs(addr.sin_port);
  ::close(fd);
  std::string origin = "http://127.0.0.1:" + std::to_string(closedPort);
  // The closed port's origin is the configured scope, so fetch accepts the URL and the failure can
  // only come at send.
  HttpBridge bridge(HttpBridgeOptions{{origin, "objects.mirel.app"}, "", nullptr});
  std::uint64_t rid = bridge.fetch(config("GET", origin + "/x"), {});
  // A network failure surfaces as an Error with code network and a non-empty message.
  try {
    bridge.send(rid);
    ADD_FAILURE() << "a closed port answered";
  } catch (const Error& e) {
    EXPECT_EQ(e.code(), "network");
    EXPECT_FALSE(std::string(e.what()).empty());
  }
}

TEST(HttpBridge, LargeBodiesStreamThroughABoundedQueueInOrder) {
  TestServer server;
  HttpBridgeOptions options{{server.origin(), "objects.mirel.app"}, "", nullptr};
  // With a 64 KiB queue and 32 KiB chunks, 3,145,745 bytes take at least 97 data reads, since 96 ×
  // 32,768 = 3,145,728 leaves 17 bytes over.
  options.bodyQueueBytes = 64 * 1024;
  options.maxChunkBytes = 32 * 1024;
  HttpBridge bridge(options);
  ResponseHead head = bridge.send(bridge.fetch(config("GET", server.origin() + "/big"), {}));
  std::string body;
  while (true) {
    Bytes chunk = bridge.readBody(head.bodyId);
    if (chunk == Bytes{1}) break;
    ASSERT_EQ(chunk.back(), 0);
    // The chunk size minus the trailing 0 marker is the data length, which must stay within
    // maxChunkBytes.
    ASSERT_LE(chunk.size() - 1, options.maxChunkBytes);
    body.append(chunk.begin(), chunk.end() - 1);
  }
  EXPECT_EQ(body.size(), TestServer::bigBody().size());
  // On failure, EXPECT_TRUE prints only the expression, not both 3 MiB bodies.
  EXPECT_TRUE(body == TestServer::bigBody());
}

TEST(HttpBridge, RequestBodiesOverTheLimitAreRefused) {
  // Port 9 is never contacted, because the limit is checked in fetch, before any send.
  HttpBridgeOptions options{{"http://127.0.0.1:9", "objects.mirel.app"}, "", nullptr};
  options.maxRequestBodyBytes = 4;
  HttpBridge bridge(options);
  // Five JSON bytes and five raw bytes both exceed the limit of 4, and each must fail with
  // too_large and the same message.
  for (const auto& [data, raw] : {std::pair<json, Bytes>{json{1, 2, 3, 4, 5}, {}},
                                  std::pair<json, Bytes>{nullptr, Bytes(5, 'x')}}) {
    try {
      bridge.fetch(config("POST", "http://127.0.0.1:9/x", data), raw);
      ADD_FAILURE();
    } catch (const Error& e) {
      EXPECT_EQ(e.code(), "too_large");
      EXPECT_STREQ(e.what(), "request body exceeds the limit of 4 bytes");
    }
  }
}

TEST(HttpBridge, ServiceOriginIsAnsweredInProcessByTheEmbeddedService) {
  service::ServiceOptions serviceOptions;
  // Discards the service's log output.
  serviceOptions.logSink = [](std::string_view) {};
  std::mutex mutex;
  std::vector<service::HttpRequest> received;
  // An extra public POST route that streams its answer and records each request, so the test can
  // inspect what the bridge passed in.
  serviceOptions.extraRoutes.push_back({"/api/test/stream",
                                        {"POST"},
                                        service::Access::kPublic,
                                        [&](const service::RequestContext& ctx) {
                                          {
                                            std::lock_guard lock(mutex);
                                            received.push_back(ctx.request);
                                          }
                                          service::HttpResponse res;
                                          res.headers = {{"Content-Type", "text/plain"}};
                                          auto left = std::make_shared<int>(3);
                                          // Each call fills chunk and returns whether more chunks
                                          // follow. left goes 3, 2, 1, so the chunks are part3;,
                                          // part2; and part1;, and the false returned with part1;
                                          // still keeps that last chunk.
                                          res.stream = [left](std::string& chunk) {
                                            chunk = "part" + std::to_string(*left) + ";";
                                            return --*left > 0;
                                          };
                                          return res;
                                        }});
  auto svc = std::make_shared<service::Service>(std::move(serviceOptions));

  // The built-in origin is never reached over the network here.
  HttpBridge bridge(HttpBridgeOptions{
      {"https://api.mirel.app", "objects.mirel.app"}, "mirel-app://localhost", svc});
  // /api/health is answered by the service itself, with 200 and a JSON status of ok.
  ResponseHead health =
      bridge.send(bridge.fetch(config("GET", "https://api.mirel.app/api/health"), {}));
  EXPECT_EQ(health.status, 200);
  EXPECT_EQ(health.statusText, "OK");
  EXPECT_EQ(health.url, "https://api.mirel.app/api/health");
  std::string body;
  // Reads until the end marker, dropping each chunk's trailing 0.
  for (Bytes chunk; (chunk = bridge.readBody(health.bodyId)) != Bytes{1};) {
    body.append(chunk.begin(), chunk.end() - 1);
  }
  EXPECT_EQ(json::parse(body)["status"], "ok");

  ResponseHead streamed = bridge.send(
      bridge.fetch(config("POST", "https://api.mirel.app/api/test/stream?x=1", {65, 66}), {}));
  std::string parts;
  for (Bytes chunk; (chunk = bridge.readBody(streamed.bodyId)) != Bytes{1};) {
    parts.append(chunk.begin(), chunk.end() - 1);
  }
  EXPECT_EQ(parts, "part3;part2;part1;");
  std::lock_guard lock(mutex);
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].target, "/api/test/stream?x=1");
  EXPECT_EQ(received[0].body, "AB");
  // In-process requests carry in-process as their remote address, and the page origin as Origin
  // because the config gave none.
  EXPECT_EQ(received[0].remoteAddress, "in-process");
  EXPECT_EQ(service::findHeader(received[0].headers, "origin"), "mirel-app://localhost");
}

}  // namespace
}  // namespace mirel::host
