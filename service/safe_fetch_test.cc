/*
 * Exercises safeFetch against local HTTP servers and a fake resolver: refused address forms,
 * whether written as a URL host or returned by a resolver, or reached through a redirect, must
 * fail with kFetchBlockedAddress before any request reaches a server, which handlers prove by
 * counting hits. Other tests cover redirect rules, dropping credentials across origins, size and
 * time caps, bad URLs, header injection and unreachable hosts. loopbackAllowed() admits the local
 * servers; the address filter option narrows that to one port when a test needs a second, refused
 * local server.
 */
#include "service/safe_fetch.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <ostream>
#include <thread>

#include "core/base/address_cases_for_tests.h"
#include "core/error.h"
#include "core/local_http_server_for_tests.h"

namespace mirel::service {
namespace {

using LocalServer = mirel::testing::LocalHttpServer;

// Turns a thrown mirel::Error into its code so a test can compare codes; a fetch that succeeds
// yields "no error".
std::string fetchErrorCode(const FetchRequest& request, const FetchOptions& options) {
  try {
    safeFetch(request, options);
  } catch (const mirel::Error& error) {
    return error.code();
  }
  return "no error";
}

// Local test servers listen on loopback, which the default policy refuses; the long timeout keeps
// slow test machines from failing on time.
FetchOptions loopbackAllowed() {
  FetchOptions options;
  options.allowLoopback = true;
  options.timeout = std::chrono::seconds(20);
  return options;
}

using mirel::testing::AddressCase;

// IPv6 literals need brackets in a URL host, detected here by a colon in the address.
std::string bracketed(const std::string& address) {
  return address.find(':') == std::string::npos ? address : "[" + address + "]";
}

// Every form is judged the same way wherever it turns up: as the literal
// host of a URL, and as the answer of a resolver for a host name. Refused
// forms are refused before anything is contacted.
class ClassifyAddress : public ::testing::TestWithParam<AddressCase> {};

// Each refused address form is tried twice: as the literal host of a URL, then as one of a
// resolver's answers for a name.
TEST_P(ClassifyAddress, Table) {
  const AddressCase& c = GetParam();
  // Public and invalid forms are skipped: a public one would lead to a real connection attempt,
  // and an invalid one fails for other reasons.
  if (c.expected == AddressClass::kPublic || c.expected == AddressClass::kInvalid) return;
  FetchOptions options;
  options.timeout = std::chrono::seconds(5);
  EXPECT_EQ(fetchErrorCode({"GET", "http://" + bracketed(c.address) + ":8080/x"}, options),
            kFetchBlockedAddress);
  std::vector<std::string> asked;
  options.resolver = [&](std::string_view host) {
    asked.emplace_back(host);
    // The refused form is listed after another address, so the host is refused because any one
    // answer is refused, not just the first.
    return std::vector<std::string>{"93.184.216.34", c.address};
  };
  EXPECT_EQ(fetchErrorCode({"GET", "http://named.example:8080/x"}, options), kFetchBlockedAddress);
  // The resolver sees the bare host name, without port, and is asked exactly once.
  EXPECT_EQ(asked, std::vector<std::string>{"named.example"});
}

// The address table is shared with the address classifier's own tests, so both stay in step.
INSTANTIATE_TEST_SUITE_P(Table, ClassifyAddress,
                         ::testing::ValuesIn(mirel::testing::addressCases()));

// A loopback server stands for the service's own network: every spelling of
// its address is refused, and nothing reaches it.
TEST(SafeFetch, RefusesEverySpellingOfLoopback) {
  // The handler counts hits, so the final check proves no spelling got through to the server.
  LocalServer server;
  std::atomic<int> hits{0};
  server.server().Get("/ok", [&](const httplib::Request&, httplib::Response& res) {
    ++hits;
    res.set_content("fine", "text/plain");
  });
  server.start();
  const std::string port = std::to_string(server.port());
  FetchOptions options;
  options.timeout = std::chrono::seconds(5);
  // Short, decimal, hex and octal IPv4 spellings, IPv4-mapped and other IPv6 embeddings, and the
  // name localhost all count as loopback.
  for (const char* host :
       {"127.0.0.1", "127.1", "2130706433", "0x7f000001", "0x7f.0.0.1", "0177.0.0.1", "[::1]",
        "[::ffff:127.0.0.1]", "[::FFFF:7f00:1]", "[0:0:0:0:0:ffff:127.0.0.1]", "[::127.0.0.1]",
        "[::ffff:0:127.0.0.1]", "[64:ff9b::7f00:1]", "[2002:7f00:1::]", "localhost"}) {
    std::string url = std::string("http://") + host + ":" + port + "/ok";
    EXPECT_EQ(fetchErrorCode({"GET", url}, options), kFetchBlockedAddress) << url;
  }
  // An IPv6 zone identifier in the host is refused as a bad URL rather than classified.
  EXPECT_EQ(fetchErrorCode({"GET", "http://[::127.0.0.1%25lo]:" + port + "/ok"}, options),
            kFetchBadUrl);
  EXPECT_EQ(hits.load(), 0);
}

// The connection goes to the addresses that were checked, not to a second
// answer: a name that no DNS knows is reached through its checked address.
TEST(SafeFetch, ConnectsToTheCheckedAddress) {
  // The host name ends in .invalid, so the request can only succeed if the connection goes to the
  // address the resolver returned, while the Host header still carries the name and port.
  LocalServer server;
  server.server().Get("/ok", [](const httplib::Request& req, httplib::Response& res) {
    res.set_content("host " + req.get_header_value("Host"), "text/plain");
  });
  server.start();
  FetchOptions options = loopbackAllowed();
  options.resolver = [](std::string_view) { return std::vector<std::string>{"127.0.0.1"}; };
  const std::string port = std::to_string(server.port());
  FetchResult result = safeFetch({"GET", "http://pinned.invalid:" + port + "/ok"}, options);
  EXPECT_EQ(result.body, "host pinned.invalid:" + port);
}

// Without allowLoopback the server's own URL, localhost and the IPv6 loopback are all refused, and
// the hit counter stays at zero.
TEST(SafeFetch, RefusesLoopbackByDefault) {
  LocalServer server;
  std::atomic<int> hits{0};
  server.server().Get("/ok", [&](const httplib::Request&, httplib::Response& res) {
    ++hits;
    res.set_content("fine", "text/plain");
  });
  server.start();
  FetchOptions options;
  EXPECT_EQ(fetchErrorCode({"GET", server.url("/ok")}, options), kFetchBlockedAddress);
  EXPECT_EQ(
      fetchErrorCode({"GET", "http://localhost:" + std::to_string(server.port()) + "/ok"}, options),
      kFetchBlockedAddress);
  EXPECT_EQ(
      fetchErrorCode({"GET", "http://[::1]:" + std::to_string(server.port()) + "/ok"}, options),
      kFetchBlockedAddress);
  EXPECT_EQ(hits.load(), 0);
}

// A request header goes out as given, and the answer's headers come back for the caller.
TEST(SafeFetch, FetchesLoopbackWhenAllowed) {
  LocalServer server;
  server.server().Get("/ok", [](const httplib::Request& req, httplib::Response& res) {
    res.set_header("X-Seen", req.get_header_value("X-Custom"));
    res.set_content("fine", "text/plain");
  });
  server.start();
  FetchResult result =
      safeFetch({"GET", server.url("/ok"), {{"X-Custom", "v1"}}}, loopbackAllowed());
  EXPECT_EQ(result.status, 200);
  EXPECT_EQ(result.body, "fine");
  // The header lookup ignores case, so lower-case names find the server's headers.
  EXPECT_EQ(findHeader(result.headers, "x-seen").value_or(""), "v1");
  EXPECT_EQ(findHeader(result.headers, "content-type").value_or(""), "text/plain");
  // With no redirect the final URL equals the requested one.
  EXPECT_EQ(result.finalUrl, server.url("/ok"));
}

// A 404 is a result, not an error: status and body are returned as sent.
TEST(SafeFetch, ReturnsErrorStatusesAsResults) {
  LocalServer server;
  server.server().Get("/missing", [](const httplib::Request&, httplib::Response& res) {
    res.status = 404;
    res.set_content("nope", "text/plain");
  });
  server.start();
  FetchResult result = safeFetch({"GET", server.url("/missing")}, loopbackAllowed());
  EXPECT_EQ(result.status, 404);
  EXPECT_EQ(result.body, "nope");
}

// POST and PUT both carry their body; safeFetch attaches it for any method other than GET and
// HEAD.
TEST(SafeFetch, SendsMethodAndBody) {
  LocalServer server;
  server.server().Put("/echo", [](const httplib::Request& req, httplib::Response& res) {
    res.set_content(req.method + " " + req.body, "text/plain");
  });
  server.server().Post("/echo", [](const httplib::Request& req, httplib::Response& res) {
    res.set_content(req.method + " " + req.body, "text/plain");
  });
  server.start();
  EXPECT_EQ(safeFetch({"POST", server.url("/echo"), {}, "a=1"}, loopbackAllowed()).body,
            "POST a=1");
  EXPECT_EQ(safeFetch({"PUT", server.url("/echo"), {}, "data"}, loopbackAllowed()).body,
            "PUT data");
}

// The chain /start, 302 to /middle, 301 to the relative "end?x=1", resolves against /middle to
// /end?x=1, so the query survives the hops.
TEST(SafeFetch, FollowsRedirectsAndTurnsSeeOtherIntoGet) {
  LocalServer server;
  server.server().Get("/start", [](const httplib::Request&, httplib::Response& res) {
    res.set_redirect("/middle", 302);
  });
  server.server().Get("/middle", [](const httplib::Request&, httplib::Response& res) {
    res.set_redirect("end?x=1", 301);
  });
  server.server().Get("/end", [](const httplib::Request& req, httplib::Response& res) {
    res.set_content("end " + req.get_param_value("x"), "text/plain");
  });
  server.server().Post("/form", [](const httplib::Request&, httplib::Response& res) {
    res.set_redirect("/after", 303);
  });
  server.server().Get("/after", [](const httplib::Request& req, httplib::Response& res) {
    res.set_content(req.method + " body=" + req.body, "text/plain");
  });
  server.start();
  FetchResult result = safeFetch({"GET", server.url("/start")}, loopbackAllowed());
  EXPECT_EQ(result.body, "end 1");
  EXPECT_EQ(result.finalUrl, server.url("/end?x=1"));
  // A POST answered with 303 is repeated as a GET, and the follow-up carries no body.
  FetchResult seeOther = safeFetch({"POST", server.url("/form"), {}, "payload"}, loopbackAllowed());
  EXPECT_EQ(seeOther.status, 200);
  EXPECT_EQ(seeOther.body, "GET body=");
}

// Two loopback servers stand for a public host and an internal one; the filter admits only the
// first server's port.
TEST(SafeFetch, ChecksEveryRedirectHop) {
  LocalServer allowed;
  LocalServer refused;
  std::atomic<int> refusedHits{0};
  refused.server().Get("/secret", [&](const httplib::Request&, httplib::Response& res) {
    ++refusedHits;
    res.set_content("internal", "text/plain");
  });
  std::string target = refused.url("/secret");
  allowed.server().Get("/hop", [&](const httplib::Request&, httplib::Response& res) {
    res.set_redirect(target, 302);
  });
  allowed.server().Get("/metadata", [](const httplib::Request&, httplib::Response& res) {
    res.set_redirect("http://169.254.169.254/latest/meta-data/", 307);
  });
  allowed.server().Get("/private", [](const httplib::Request&, httplib::Response& res) {
    res.set_redirect("http://10.0.0.1/", 302);
  });
  allowed.server().Get("/nat64", [](const httplib::Request&, httplib::Response& res) {
    res.set_redirect("http://[64:ff9b::a9fe:a9fe]/latest/meta-data/", 302);
  });
  allowed.server().Get("/6to4", [](const httplib::Request&, httplib::Response& res) {
    res.set_redirect("http://[2002:a00:1::]/", 307);
  });
  allowed.start();
  refused.start();

  // Stands for "a public host": only the first server's port is admitted.
  std::vector<std::pair<std::string, std::uint16_t>> checked;
  std::mutex mutex;
  FetchOptions options;
  int allowedPort = allowed.port();
  // The filter may be called from the fetch's own threads, so the record of checked addresses is
  // guarded by a mutex.
  options.addressFilter = [&](std::string_view address, std::uint16_t port) {
    std::lock_guard<std::mutex> lock(mutex);
    checked.emplace_back(std::string(address), port);
    return port == allowedPort && isAllowedAddress(address, true);
  };
  // The 302 points at the refused server; the hop is checked and blocked before that server sees
  // any request.
  EXPECT_EQ(fetchErrorCode({"GET", allowed.url("/hop")}, options), kFetchBlockedAddress);
  EXPECT_EQ(refusedHits.load(), 0);
  // The first hop was judged by the filter too, with the admitted port.
  EXPECT_NE(std::find(checked.begin(), checked.end(),
                      std::pair<std::string, std::uint16_t>{
                          "127.0.0.1", static_cast<std::uint16_t>(allowedPort)}),
            checked.end());

  // Loopback is admitted here, yet redirects into link-local, private, NAT64-prefixed and 6to4
  // addresses are still refused, so each hop is classified on its own.
  FetchOptions defaults = loopbackAllowed();
  EXPECT_EQ(fetchErrorCode({"GET", allowed.url("/metadata")}, defaults), kFetchBlockedAddress);
  EXPECT_EQ(fetchErrorCode({"GET", allowed.url("/private")}, defaults), kFetchBlockedAddress);
  EXPECT_EQ(fetchErrorCode({"GET", allowed.url("/nat64")}, defaults), kFetchBlockedAddress);
  EXPECT_EQ(fetchErrorCode({"GET", allowed.url("/6to4")}, defaults), kFetchBlockedAddress);
}

// The handler redirects to itself forever.
TEST(SafeFetch, StopsAfterTooManyRedirects) {
  LocalServer server;
  std::atomic<int> hits{0};
  server.server().Get("/loop", [&](const httplib::Request&, httplib::Response& res) {
    ++hits;
    res.set_redirect("/loop", 302);
  });
  server.start();
  FetchOptions options = loopbackAllowed();
  options.maxRedirects = 5;
  // Running out of redirects surfaces as a network error, not a dedicated code.
  EXPECT_EQ(fetchErrorCode({"GET", server.url("/loop")}, options), kFetchNetwork);
  // With maxRedirects 5 the server sees the first request plus five followed redirects, six hits
  // in all; the sixth redirect is not followed.
  EXPECT_EQ(hits.load(), 6);  // the first request and five redirects
}

// A redirect to the same path keeps Authorization; one naming localhost instead of the server's
// URL host counts as a new origin and drops it.
TEST(SafeFetch, DropsCredentialsWhenARedirectLeavesTheOrigin) {
  LocalServer server;
  // The port is known before start(), so the cross-origin handler can capture it.
  std::string port = std::to_string(server.port());
  server.server().Get("/same", [](const httplib::Request&, httplib::Response& res) {
    res.set_redirect("/auth", 302);
  });
  server.server().Get("/cross", [port](const httplib::Request&, httplib::Response& res) {
    res.set_redirect("http://localhost:" + port + "/auth", 302);
  });
  server.server().Get("/auth", [](const httplib::Request& req, httplib::Response& res) {
    res.set_content("[" + req.get_header_value("Authorization") + "]", "text/plain");
  });
  server.start();
  HeaderList headers = {{"Authorization", "Bearer t"}};
  EXPECT_EQ(safeFetch({"GET", server.url("/same"), headers}, loopbackAllowed()).body, "[Bearer t]");
  EXPECT_EQ(safeFetch({"GET", server.url("/cross"), headers}, loopbackAllowed()).body, "[]");
}

// The cap applies both to a body announced by Content-Length and to a chunked body of unknown
// length.
TEST(SafeFetch, CapsResponseSize) {
  LocalServer server;
  server.server().Get("/big", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(std::string(10000, 'x'), "text/plain");
  });
  server.server().Get("/chunked", [](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("text/plain", [](std::size_t offset, httplib::DataSink& sink) {
      std::string chunk(1000, 'y');
      sink.write(chunk.data(), chunk.size());
      // Ten 1000-byte chunks are written, at offsets 0 through 9000, giving 10000 bytes before
      // done().
      if (offset >= 9000) sink.done();
      return true;
    });
  });
  server.start();
  FetchOptions options = loopbackAllowed();
  options.maxResponseBytes = 4096;
  EXPECT_EQ(fetchErrorCode({"GET", server.url("/big")}, options), kFetchTooLarge);
  EXPECT_EQ(fetchErrorCode({"GET", server.url("/chunked")}, options), kFetchTooLarge);
  options.maxResponseBytes = 10000;
  // With the cap equal to the body size the full 10000 bytes come back, so the limit is inclusive.
  EXPECT_EQ(safeFetch({"GET", server.url("/big")}, options).body.size(), 10000u);
}

// The handler blocks until released, so only the 200 ms timeout can end the fetch.
TEST(SafeFetch, TimesOut) {
  // Declared before the server: its destructor joins the handler, which may
  // still be waking from the wait on these when the test body ends.
  std::mutex mutex;
  std::condition_variable released;
  bool release = false;
  LocalServer server;
  server.server().Get("/slow", [&](const httplib::Request&, httplib::Response& res) {
    std::unique_lock<std::mutex> lock(mutex);
    released.wait(lock, [&] { return release; });
    res.set_content("late", "text/plain");
  });
  server.start();
  FetchOptions options = loopbackAllowed();
  options.timeout = std::chrono::milliseconds(200);
  // The release that follows lets the blocked handler finish so the server can shut down.
  EXPECT_EQ(fetchErrorCode({"GET", server.url("/slow")}, options), kFetchTimeout);
  {
    std::lock_guard<std::mutex> lock(mutex);
    release = true;
  }
  released.notify_all();
}

// Schemes other than http and https, malformed text, a URL without host and the empty string are
// all bad URLs.
TEST(SafeFetch, RefusesBadUrls) {
  FetchOptions options = loopbackAllowed();
  for (const char* url : {"ftp://example.org/file", "file:///etc/passwd", "not a url", "http://",
                          "javascript:alert(1)", "gopher://example.org/", ""}) {
    EXPECT_EQ(fetchErrorCode({"GET", url}, options), kFetchBadUrl) << url;
  }
}

// CR or LF in a header value or in the method is rejected as an invalid argument; port 1 is never
// contacted because the check fails first.
TEST(SafeFetch, RefusesHeaderInjection) {
  FetchOptions options = loopbackAllowed();
  EXPECT_EQ(fetchErrorCode({"GET", "http://127.0.0.1:1/", {{"X-A", "v\r\nX-B: w"}}}, options),
            mirel::kInvalidArgument);
  EXPECT_EQ(fetchErrorCode({"GET\r\n", "http://127.0.0.1:1/"}, options), mirel::kInvalidArgument);
}

// A closed local port and a name under .invalid both fail with kFetchNetwork, not a
// blocked-address or bad-URL code.
TEST(SafeFetch, ReportsUnreachableHostsAsNetworkErrors) {
  // A port of our own that nobody listens on any more.
  int port = 0;
  {
    LocalServer closed;
    port = closed.port();
  }
  EXPECT_EQ(
      fetchErrorCode({"GET", "http://127.0.0.1:" + std::to_string(port) + "/"}, loopbackAllowed()),
      kFetchNetwork);
  EXPECT_EQ(fetchErrorCode({"GET", "http://no-such-host.invalid/"}, loopbackAllowed()),
            kFetchNetwork);
}

}  // namespace
}  // namespace mirel::service
