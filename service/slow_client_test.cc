// The standalone server under clients that send slowly, hold sockets idle,
// declare absurd bodies or open too many connections: the health endpoint
// keeps answering quickly, and every such client is closed in bounded time.
#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <nlohmann/json.hpp>
#include <thread>
#include <vector>

#include "service/server_for_tests.h"

namespace mirel::service {
namespace {

using namespace std::chrono_literals;
using testing_support::LoopbackSocket;
using testing_support::RawAnswer;
using testing_support::RunningServer;
using Clock = std::chrono::steady_clock;
using Sockets = std::vector<std::unique_ptr<LoopbackSocket>>;

// Service-side options: a 1024-byte body limit and a sink that drops every log line.
ServiceOptions quietService() {
  ServiceOptions options;
  options.maxBodyBytes = 1024;
  options.logSink = [](std::string_view) {};
  return options;
}

// Short deadlines keep the test short; the attack outlasts the probes.
ServerOptions attackedServer() {
  // Every client must finish its request head within 8 s. A body must grow by at least 64 bytes
  // per 8-second interval, so a body trickled at one byte a second gains only about 8 bytes per
  // interval and is cut off.
  ServerOptions options;
  options.threads = 4;
  options.maxBodyBytes = 1024;
  options.headTimeout = 8s;
  options.progressInterval = 8s;
  options.minProgressBytes = 64;
  return options;
}

// Each socket must connect from the given source address and send the opening, if there is one.
// Sockets are kept in the vector so they stay open until it is destroyed. ASSERT returns only from
// this helper.
void openSockets(Sockets& sockets, int port, const std::string& source, std::size_t count,
                 const std::string& opening) {
  for (std::size_t i = 0; i < count; ++i) {
    auto socket = std::make_unique<LoopbackSocket>(port, source);
    ASSERT_TRUE(socket->connected()) << source;
    if (!opening.empty()) {
      ASSERT_TRUE(socket->send(opening));
    }
    sockets.push_back(std::move(socket));
  }
}

// Sends one byte to each socket every second until stopped.
class Trickle {
 public:
  // The thread starts in the initializer list and reads stop_. That works because stop_ is
  // declared before thread_ and so is initialized first.
  explicit Trickle(std::vector<Sockets*> groups)
      : thread_([this, groups] {
          while (!stop_) {
            for (Sockets* group : groups) {
              for (auto& socket : *group) socket->send("a");
            }
            // Sleeping in 100 ms steps lets the destructor wait about 100 ms at most instead of a
            // full second.
            for (int i = 0; i < 10 && !stop_; ++i) std::this_thread::sleep_for(100ms);
          }
        }) {}
  // The destructor must run before the socket vectors it points to are destroyed. In the test this
  // holds because the Trickle is declared after them and is destroyed first.
  ~Trickle() {
    stop_ = true;
    thread_.join();
  }

 private:
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// 12 slow heads, 12 slow bodies and 200 idle sockets make 224 connections held against four worker
// threads.
TEST(SlowClients, HealthKeepsAnsweringWhileSlowAndIdleClientsAreHeld) {
  ServerOptions options = attackedServer();
  RunningServer server(quietService(), options);
  int port = server.port();
  Clock::time_point attackStart = Clock::now();

  // Each group from addresses of its own, so that no per-address cap is
  // what protects the health endpoint here.
  Sockets slowHeads, slowBodies, idle;
  // The header value never ends, so the head stays incomplete while Trickle adds one byte a
  // second.
  openSockets(slowHeads, port, "127.0.0.2", 12, "GET /api/health HTTP/1.1\r\nX-Slow: ");
  // Declares 1000 body bytes but sends only "{", leaving the rest to Trickle.
  openSockets(slowBodies, port, "127.0.0.3", 12,
              "POST /api/translate HTTP/1.1\r\nContent-Type: application/json\r\n"
              "Content-Length: 1000\r\n\r\n{");
  // Twenty groups of 10 sockets, each group from its own loopback address, give 200 idle sockets.
  for (int i = 0; i < 200; i += 10) {
    openSockets(idle, port, "127.0.0." + std::to_string(10 + i / 10), 10, "");
  }
  ASSERT_EQ(idle.size(), 200u);
  Trickle trickle({&slowHeads, &slowBodies});

  // Declared bodies nobody could send are refused at once.
  struct Absurd {
    const char* length;
    int status;
    const char* code;
  };
  // A Content-Length of 1000000000000 is far over the 1024-byte limit and gives 413. A negative
  // value gives 400. Both must be answered within 1 s, with the socket closed afterwards.
  for (const Absurd& absurd :
       {Absurd{"1000000000000", 413, "payload_too_large"}, Absurd{"-1", 400, "bad_request"}}) {
    LoopbackSocket socket(port, "127.0.0.4");
    ASSERT_TRUE(socket.connected());
    Clock::time_point sent = Clock::now();
    ASSERT_TRUE(socket.send(std::string("POST /api/translate HTTP/1.1\r\nContent-Length: ") +
                            absurd.length + "\r\n\r\n"));
    std::optional<RawAnswer> answer = socket.readAnswer(1s);
    ASSERT_TRUE(answer) << absurd.length;
    EXPECT_LT(Clock::now() - sent, 1s);
    EXPECT_EQ(answer->status, absurd.status) << absurd.length;
    EXPECT_EQ(nlohmann::json::parse(answer->body)["error"], absurd.code);
    EXPECT_TRUE(socket.closedWithin(1s)) << absurd.length;
  }

  std::vector<Clock::duration> latencies;
  // One hundred probes, each on a fresh client and connection, spaced 15 ms apart while the attack
  // connections stay open.
  for (int i = 0; i < 100; ++i) {
    httplib::Client client("127.0.0.1", port);
    client.set_connection_timeout(2s);
    client.set_read_timeout(2s);
    Clock::time_point asked = Clock::now();
    auto health = client.Get("/api/health");
    latencies.push_back(Clock::now() - asked);
    ASSERT_TRUE(health) << "probe " << i << ": " << httplib::to_string(health.error());
    ASSERT_EQ(health->status, 200);
    std::this_thread::sleep_for(15ms);
  }
  std::sort(latencies.begin(), latencies.end());
  // After sorting, index 98 of the 100 latencies is the 99th percentile.
  EXPECT_LT(latencies[98], 100ms) << "p99 of the health probes";

  // The probes ran while every slow and idle client was still connected.
  ASSERT_LT(Clock::now() - attackStart, options.headTimeout - 1s) << "the machine is too slow";
  for (Sockets* group : {&slowHeads, &slowBodies, &idle}) {
    // closedWithin(0ms) checks the socket's state without waiting.
    for (auto& socket : *group) ASSERT_FALSE(socket->closedWithin(0ms));
  }

  // The head deadline ends slow heads and idle sockets although they keep
  // sending; the progress deadline ends bodies that trickle.
  Clock::time_point closeBy = attackStart + options.headTimeout + 4s;
  // Every socket shares one overall deadline, 12 s after the attack began, so the total wait stays
  // bounded however many sockets there are.
  for (Sockets* group : {&slowHeads, &slowBodies, &idle}) {
    for (auto& socket : *group) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(closeBy - Clock::now());
      EXPECT_TRUE(socket->closedWithin(std::max(left, 0ms)));
    }
  }
}

struct CapCase {
  const char* name;
  std::size_t perClient;
  std::size_t total;
  bool sameAddress;  // whether the held connections share one address
};

class ConnectionCap : public testing::TestWithParam<CapCase> {};

// held is min(perClient, total), 4 in both rows. The next connection comes from the same address
// in PerClient and from a fifth address in Total. It must still get a 503 answer with Retry-After
// before being closed.
TEST_P(ConnectionCap, RefusesTheConnectionBeyondItWithAnAnswer) {
  const CapCase& cap = GetParam();
  ServerOptions options = attackedServer();
  options.maxConnectionsPerClient = cap.perClient;
  options.maxConnections = cap.total;
  RunningServer server(quietService(), options);
  auto source = [&cap](std::size_t i) {
    return "127.0.0." + std::to_string(cap.sameAddress ? 5 : 5 + i);
  };

  std::size_t held = std::min(cap.perClient, cap.total);
  Sockets sockets;
  for (std::size_t i = 0; i < held; ++i) openSockets(sockets, server.port(), source(i), 1, "");
  LoopbackSocket refused(server.port(), source(held));
  ASSERT_TRUE(refused.connected());
  std::optional<RawAnswer> answer = refused.readAnswer(2s);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 503);
  EXPECT_NE(answer->head.find("Retry-After:"), std::string::npos);
  EXPECT_TRUE(refused.closedWithin(2s));

  // The held connections are still served.
  ASSERT_TRUE(sockets.front()->send("GET /api/health HTTP/1.1\r\n\r\n"));
  answer = sockets.front()->readAnswer(2s);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 200);

  // Closing one frees its place.
  sockets.pop_back();
  bool admitted = false;
  // Retries for up to 2 s because the server may notice the close late. source(held - 1) reuses
  // the freed socket's address, which matters for the per-address cap.
  for (Clock::time_point until = Clock::now() + 2s; !admitted && Clock::now() < until;) {
    LoopbackSocket again(server.port(), source(held - 1));
    if (again.send("GET /api/health HTTP/1.1\r\n\r\n")) {
      std::optional<RawAnswer> health = again.readAnswer(2s);
      admitted = health && health->status == 200;
    }
    if (!admitted) std::this_thread::sleep_for(20ms);
  }
  EXPECT_TRUE(admitted);
}

INSTANTIATE_TEST_SUITE_P(Table, ConnectionCap,
                         testing::Values(CapCase{"PerClient", 4, 100, true},
                                         CapCase{"Total", 100, 4, false}),
                         [](const testing::TestParamInfo<CapCase>& param) {
                           return param.param.name;
                         });

// Four sockets from one address fill that address's cap of 4, and a client from another address
// must still be served.
TEST(SlowClients, OtherAddressesAreServedWhileOneIsAtItsCap) {
  ServerOptions options = attackedServer();
  options.maxConnectionsPerClient = 4;
  RunningServer server(quietService(), options);
  Sockets sockets;
  openSockets(sockets, server.port(), "127.0.0.5", 4, "");
  httplib::Client client("127.0.0.1", server.port());
  client.set_read_timeout(2s);
  auto health = client.Get("/api/health");
  ASSERT_TRUE(health);
  EXPECT_EQ(health->status, 200);
}

// All bodies being buffered together may hold at most 1024 bytes.
TEST(SlowClients, BodiesHeldAtOnceStayWithinTheirBudget) {
  ServerOptions options = attackedServer();
  options.maxBufferedBodyBytes = 1024;
  RunningServer server(quietService(), options);
  auto postHead = [](std::size_t length) {
    return "POST /api/translate HTTP/1.1\r\nContent-Type: application/json\r\nContent-Length: " +
           std::to_string(length) + "\r\n\r\n";
  };

  LoopbackSocket first(server.port(), "127.0.0.6");
  // Sends 900 of the 1000 declared bytes, so the server holds them while waiting for the rest.
  ASSERT_TRUE(first.send(postHead(1000) + std::string(900, ' ')));
  // `first` holds 900 bytes; 200 more do not fit beside them.
  std::optional<RawAnswer> refused;
  // Retries because the server may not have read first's 900 bytes yet. Once it has, 900 + 200 =
  // 1100 exceeds 1024 and the second request gets 503.
  for (Clock::time_point until = Clock::now() + 2s; Clock::now() < until;) {
    LoopbackSocket second(server.port(), "127.0.0.7");
    ASSERT_TRUE(second.send(postHead(200) + std::string(200, ' ')));
    refused = second.readAnswer(2s);
    if (refused && refused->status == 503) break;
    std::this_thread::sleep_for(20ms);  // `first` not read yet
  }
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 503);

  // Once `first` is answered its bytes are free again.
  ASSERT_TRUE(first.send(std::string(100, ' ')));
  std::optional<RawAnswer> answered = first.readAnswer(2s);
  ASSERT_TRUE(answered);
  EXPECT_NE(answered->status, 503);
  std::optional<RawAnswer> accepted;
  // Retries because a worker may still hold first's body briefly after answering it. A later
  // 200-byte body must then fit within the budget.
  for (Clock::time_point until = Clock::now() + 2s; Clock::now() < until;) {
    LoopbackSocket third(server.port(), "127.0.0.7");
    ASSERT_TRUE(third.send(postHead(200) + std::string(200, ' ')));
    accepted = third.readAnswer(2s);
    if (accepted && accepted->status != 503) break;
    std::this_thread::sleep_for(20ms);  // a worker may still hold `first`'s body
  }
  ASSERT_TRUE(accepted);
  EXPECT_NE(accepted->status, 503);
}

}  // namespace
}  // namespace mirel::service
