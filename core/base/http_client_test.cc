/*
 * Exercises HttpClient against local httplib servers on loopback, checking guarantees that hold
 * whatever the caller's policy. The tests cover the head arriving once before a body delivered in
 * order, abandonment by a refusing sink, the byte limit on a chunked body, and one deadline across
 * redirect hops. They also cover checkUrl running on each redirect target before contact, and the
 * second address check when the socket opens. Each test builds its own server and client, so
 * nothing is shared between tests.
 */
#include "core/base/http_client.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "core/local_http_server_for_tests.h"

// The callers' tests (service/safe_fetch_test.cc, desktop/host/http_bridge_test.cc,
// core/translate) cover the policies as each caller sets them; these cover
// what the client guarantees whatever the caller.

namespace mirel {
namespace {

using LocalServer = mirel::testing::LocalHttpServer;

// Test servers listen on loopback, which the default address policy refuses.
HttpClientOptions loopbackAllowed() {
  HttpClientOptions options;
  options.allowLoopback = true;
  options.timeout = std::chrono::seconds(20);
  return options;
}

// Returns the Error code the request failed with, or "no error"; the head sink always accepts.
std::string errorCode(const HttpClient& client, const std::string& url,
                      const std::function<bool(std::string_view)>& onBody) {
  try {
    client.perform(
        {"GET", url}, [](const HttpClientHead&) { return true; }, onBody);
  } catch (const Error& e) {
    return e.code();
  }
  return "no error";
}

// 64 pieces of 4 KiB, each telling its number, sent as they are made.
std::string piece(std::size_t n) { return std::string(4096, static_cast<char>('A' + n % 26)); }

TEST(HttpClient, StreamsTheBodyInOrderAfterTheHead) {
  LocalServer server([](httplib::Server& s) {
    s.Get("/stream", [](const httplib::Request&, httplib::Response& res) {
      // `offset` is the number of bytes sent so far, so offset/4096 is the next piece's number;
      // after 64 pieces, 262144 bytes, the provider finishes.
      res.set_chunked_content_provider("text/plain",
                                       [](std::size_t offset, httplib::DataSink& sink) {
                                         if (offset >= 64 * 4096) {
                                           sink.done();
                                           return true;
                                         }
                                         std::string next = piece(offset / 4096);
                                         sink.write(next.data(), next.size());
                                         return true;
                                       });
    });
  });
  HttpClient client(loopbackAllowed());
  std::vector<std::string> events;
  std::string body;
  client.perform(
      {"GET", server.url("/stream")},
      [&](const HttpClientHead& head) {
        events.push_back("head " + std::to_string(head.status));
        return true;
      },
      [&](std::string_view data) {
        // Any run of body pieces records a single "body", so a head arriving after body data would
        // show up as an extra event.
        if (events.back() != "body") events.push_back("body");
        body.append(data);
        return true;
      });
  EXPECT_EQ(events, (std::vector<std::string>{"head 200", "body"}));
  std::string expected;
  for (std::size_t n = 0; n < 64; ++n) expected += piece(n);
  EXPECT_TRUE(body == expected) << body.size();

  // A sink that wants no more ends the transfer: nothing after its "no".
  int calls = 0;
  // Refusing the first piece must end the transfer with kFetchCancelled, with no second call.
  EXPECT_EQ(errorCode(client, server.url("/stream"),
                      [&](std::string_view) {
                        ++calls;
                        return false;
                      }),
            kFetchCancelled);
  EXPECT_EQ(calls, 1);
}

TEST(HttpClient, NeverHandsTheSinkMoreThanTheLimit) {
  // Chunked, so no length announces the size before the body comes.
  LocalServer server([](httplib::Server& s) {
    s.Get("/chunked", [](const httplib::Request&, httplib::Response& res) {
      res.set_chunked_content_provider("text/plain",
                                       [](std::size_t offset, httplib::DataSink& sink) {
                                         // Each call writes 1000 bytes and finishes once offset
                                         // reaches 9000, so 10000 bytes are offered in all.
                                         std::string chunk(1000, 'y');
                                         sink.write(chunk.data(), chunk.size());
                                         if (offset >= 9000) sink.done();
                                         return true;
                                       });
    });
  });
  HttpClientOptions options = loopbackAllowed();
  // Whatever sizes curl's pieces have, the piece that would cross 4096 bytes is refused whole, so
  // the sink sees at most 4096.
  options.maxResponseBytes = 4096;
  std::size_t seen = 0;
  EXPECT_EQ(errorCode(HttpClient(options), server.url("/chunked"),
                      [&](std::string_view data) {
                        seen += data.size();
                        return true;
                      }),
            kFetchTooLarge);
  EXPECT_LE(seen, 4096u);
}

TEST(HttpClient, TheDeadlineCoversEveryHop) {
  // Each hop alone answers well within the deadline; together they do not.
  LocalServer server([](httplib::Server& s) {
    s.Get("/slow", [](const httplib::Request&, httplib::Response& res) {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      res.set_redirect("/slow", 302);
    });
  });
  HttpClientOptions options = loopbackAllowed();
  // At 300 ms per hop, only about three hops fit in 1000 ms; 20 redirects keep the redirect limit
  // from ending the request first.
  options.timeout = std::chrono::milliseconds(1000);
  options.maxRedirects = 20;
  EXPECT_EQ(
      errorCode(HttpClient(options), server.url("/slow"), [](std::string_view) { return true; }),
      kFetchTimeout);
}

TEST(HttpClient, ChecksEachRedirectTargetBeforeContactingIt) {
  // Counts requests that reach the inner server; it must stay zero.
  std::atomic<int> secretHits{0};
  LocalServer inner([&](httplib::Server& s) {
    s.Get("/secret", [&](const httplib::Request&, httplib::Response& res) {
      ++secretHits;
      res.set_content("internal", "text/plain");
    });
  });
  std::string target = inner.url("/secret");
  LocalServer outer([&](httplib::Server& s) {
    s.Get("/hop",
          [&](const httplib::Request&, httplib::Response& res) { res.set_redirect(target, 307); });
  });
  HttpClientOptions options = loopbackAllowed();
  std::vector<std::string> checked;
  options.checkUrl = [&](const std::string& url) {
    checked.push_back(url);
    // Throwing refuses the target, and the Error passes through with its own code.
    if (url.starts_with(inner.base())) throw Error("scope_denied", "not in scope");
  };
  EXPECT_EQ(
      errorCode(HttpClient(options), outer.url("/hop"), [](std::string_view) { return true; }),
      "scope_denied");
  // Both the first URL and the redirect target were checked, and the target was refused before any
  // connection.
  EXPECT_EQ(checked, (std::vector<std::string>{outer.url("/hop"), target}));
  EXPECT_EQ(secretHits.load(), 0);
}

TEST(HttpClient, ChecksTheAddressAgainWhenTheSocketOpens) {
  // Stands for a policy that changed its mind between the check of the
  // resolved addresses and the connection.
  std::atomic<int> hits{0};
  LocalServer server([&](httplib::Server& s) {
    s.Get("/x", [&](const httplib::Request&, httplib::Response& res) {
      ++hits;
      res.set_content("reached", "text/plain");
    });
  });
  HttpClientOptions options;
  // Maps the invented name to loopback, so the guard resolves it without DNS and pins curl to that
  // address.
  options.resolver = [](std::string_view) { return std::vector<std::string>{"127.0.0.1"}; };
  std::atomic<int> checks{0};
  // Admits the address only on the first call, so perform's check passes and the check at socket
  // open refuses it.
  options.addressFilter = [&](std::string_view address, std::uint16_t) {
    return ++checks == 1 && address == "127.0.0.1";
  };
  // The name is never looked up by a real resolver: the custom resolver and the pinning supply its
  // address.
  std::string url = "http://public.example:" + std::to_string(server.port()) + "/x";
  EXPECT_EQ(errorCode(HttpClient(options), url, [](std::string_view) { return true; }),
            kFetchBlockedAddress);
  EXPECT_EQ(checks.load(), 2);
  EXPECT_EQ(hits.load(), 0);
}

}  // namespace
}  // namespace mirel
