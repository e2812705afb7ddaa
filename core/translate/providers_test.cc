/*
 * Exercises the providers against a local HTTP server that stands in for every upstream, checking
 * the requests each provider sends and how it reads answers and maps errors. ProvidersTest points
 * all five endpoints at one server and builds providers through createTranslationProvider on a
 * shared context_, so the Microsoft token and relay marks persist across calls within a test. The
 * relay-fallback and HTTP-client tests build their own context or client so they can point at
 * unreachable or foreign addresses.
 */
#include "core/translate/providers.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <thread>

#include "core/local_http_server_for_tests.h"

namespace mirel::translate {
namespace {

using json = nlohmann::json;

class ProvidersTest : public ::testing::Test {
 protected:
  // upstream_ is declared before context_, so it already exists when makeContext reads its base;
  // start runs after the context is built.
  ProvidersTest() : context_(makeContext()) { upstream_.start(); }

  ProviderContext makeContext() {
    TranslationEndpoints endpoints{upstream_.base(), upstream_.base(), upstream_.base(),
                                   upstream_.base(), upstream_.base()};
    return ProviderContext(std::make_shared<CurlHttpClient>(endpoints.origins()), endpoints);
  }

  // Every call builds a new provider from the same context_, with source "auto", target "de" and
  // no cancel flag.
  TranslationResult translate(const std::string& provider, const std::string& text,
                              const std::string& apiKey = "",
                              std::optional<std::string> token = std::nullopt) {
    ProviderOptions options{provider, apiKey, [token] { return token; }};
    return createTranslationProvider(options, context_)->translate({text, "auto", "de", nullptr});
  }

  // Returns "" when no TranslationError is thrown, so a comparison against an expected code fails
  // instead of passing silently.
  std::string errorCode(const std::string& provider, std::optional<std::string> token = {}) {
    try {
      translate(provider, "x", "", token);
    } catch (const TranslationError& e) {
      return e.code();
    }
    return "";
  }

  // One local server standing in for every upstream; each test sets handlers.
  testing::LocalHttpServer upstream_;
  ProviderContext context_;
};

TEST_F(ProvidersTest, GoogleWebJoinsSegmentsAndReportsTheSource) {
  upstream_.server().Get(
      "/translate_a/single", [](const httplib::Request& req, httplib::Response& res) {
        EXPECT_EQ(req.get_param_value("client"), "gtx");
        EXPECT_EQ(req.get_param_value("sl"), "auto");
        EXPECT_EQ(req.get_param_value("tl"), "de");
        EXPECT_EQ(req.get_param_value("dt"), "t");
        EXPECT_EQ(req.get_param_value("q"), "Good day & more");
        res.set_content(R"([[["Guten Tag",null],["und mehr"],7],null,"en"])", "application/json");
      });
  auto result = translate("google-free", "Good day & more");
  EXPECT_EQ(result.text, "Guten Tagund mehr");
  EXPECT_EQ(result.detectedSource, "en");
}

TEST_F(ProvidersTest, MicrosoftSharesOneTokenAndRefreshesOnceOn401) {
  std::atomic<int> tokenRequests = 0;
  std::atomic<int> rejectNext = 0;
  upstream_.server().Get("/translate/auth", [&](const httplib::Request&, httplib::Response& res) {
    // The delay keeps the first token fetch in flight while the other callers arrive, so they must
    // join it; the leading space and newline check the trimming.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    res.set_content(" token-" + std::to_string(++tokenRequests) + "\n", "text/plain");
  });
  upstream_.server().Post("/translate", [&](const httplib::Request& req, httplib::Response& res) {
    EXPECT_EQ(req.get_param_value("api-version"), "3.0");
    EXPECT_EQ(req.get_param_value("to"), "de");
    EXPECT_FALSE(req.has_param("from"));
    EXPECT_EQ(json::parse(req.body), json::parse(R"([{"Text":"hi"}])"));
    // exchange(0) rejects exactly one request, so the provider's single retry with a refreshed
    // token succeeds.
    if (rejectNext.exchange(0)) {
      res.status = 401;
      return;
    }
    res.set_content(R"([{"detectedLanguage":{"language":"en"},"translations":[{"text":"hallo"}]}])",
                    "application/json");
  });
  std::vector<std::thread> callers;
  for (int i = 0; i < 4; ++i) {
    callers.emplace_back([&] { EXPECT_EQ(translate("azure-free", "hi").text, "hallo"); });
  }
  for (auto& caller : callers) caller.join();
  // Four concurrent translations must share a single token fetch through the pending future.
  EXPECT_EQ(tokenRequests, 1);

  // One forced 401 must cost exactly one more token request.
  rejectNext = 1;
  auto result = translate("azure-free", "hi");
  EXPECT_EQ(result.text, "hallo");
  EXPECT_EQ(result.detectedSource, "en");
  EXPECT_EQ(tokenRequests, 2);
}

TEST_F(ProvidersTest, GoogleCloudSendsTheKeyAndDecodesReferences) {
  upstream_.server().Post("/language/translate/v2", [](const httplib::Request& req,
                                                       httplib::Response& res) {
    // A key containing &, / and = checks that the percent-encoding survives the round trip.
    EXPECT_EQ(req.get_param_value("key"), "k&y/=");
    auto body = json::parse(req.body);
    // The body has no source field because the request's source is "auto".
    EXPECT_EQ(body, (json{{"q", "hi"}, {"target", "de"}, {"format", "text"}}));
    res.set_content(
        R"({"data":{"translations":[{"translatedText":"a &amp; b &#39;c&#x27; &#160;&bogus; &#1114112;","detectedSourceLanguage":"en"}]}})",
        "application/json");
  });
  auto result = translate("google-byok", "hi", "k&y/=");
  // Known references decode, including &#160; to U+00A0, while &bogus; and the out-of-range
  // &#1114112; stay as written.
  EXPECT_EQ(result.text, "a & b 'c' \u00a0&bogus; &#1114112;");
  EXPECT_EQ(result.detectedSource, "en");
  // The key value in a URL's query is replaced by REDACTED, and the other parameters are kept.
  EXPECT_EQ(redactKeys("https://x/v2?key=secret&q=1"), "https://x/v2?key=REDACTED&q=1");
}

TEST_F(ProvidersTest, DeeplMapsAuthQuotaAndUsage) {
  // status and body change between calls to walk the mapping: 429 with and without a reason, then
  // 401, 502, and a 200 with empty text.
  std::atomic<int> status = 429;
  std::string body = R"({"reason":"monthly-exceeded"})";
  upstream_.server().Post("/api/deepl/translate",
                          [&](const httplib::Request& req, httplib::Response& res) {
                            EXPECT_EQ(req.get_header_value("Authorization"), "Bearer t0k");
                            res.status = status;
                            res.set_content(body, "application/json");
                          });
  upstream_.server().Get(
      "/api/deepl/translate", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(R"({"usage":{"dailyUsed":12,"dailyLimit":500}})", "application/json");
      });
  try {
    translate("deepl", "x", "", "t0k");
    FAIL();
  } catch (const TranslationError& e) {
    EXPECT_EQ(e.code(), kQuota);
    EXPECT_EQ(e.reason(), "monthly-exceeded");
  }
  body = "{}";
  try {
    translate("deepl", "x", "", "t0k");
    FAIL();
  } catch (const TranslationError& e) {
    EXPECT_EQ(e.code(), kQuota);
    EXPECT_FALSE(e.reason());
  }
  status = 401;
  EXPECT_EQ(errorCode("deepl", "t0k"), kAuth);
  status = 502;
  // A 502 reaches requireSuccess and becomes the plain HTTP error.
  try {
    translate("deepl", "x", "", "t0k");
  } catch (const TranslationError& e) {
    EXPECT_EQ(std::string(e.what()), "HTTP 502");
  }
  status = 200;
  body = R"({"text":""})";
  EXPECT_EQ(errorCode("deepl", "t0k"), kShape);
  // Usage is read through a GET on the same path the POST handler serves.
  auto usage = fetchDeeplUsage(context_, "t0k");
  ASSERT_TRUE(usage);
  EXPECT_EQ(usage->dailyLimit, 500);
  EXPECT_FALSE(fetchDeeplUsage(context_, std::nullopt));
}

TEST(RelayFallback, MovesAKeylessProviderToTheRelayAfterANetworkFailure) {
  testing::LocalHttpServer service;
  std::atomic<int> relayed = 0;
  service.server().Post("/api/translate", [&](const httplib::Request& req, httplib::Response& res) {
    EXPECT_EQ(json::parse(req.body)["provider"], "google-free");
    ++relayed;
    res.set_content(R"({"text":"über Relais","detectedSource":"en"})", "application/json");
  });
  service.start();
  // Port 9 on loopback: nothing listens there, so the direct request fails.
  TranslationEndpoints endpoints{"http://127.0.0.1:9", "", "", "", service.base()};
  // Empty Microsoft and Cloud bases leave only the dead port and the service in the allow-list.
  ProviderContext context(std::make_shared<CurlHttpClient>(endpoints.origins()), endpoints);
  auto provider = createTranslationProvider({"google-free", "", {}}, context);

  // A cancelled request that fails on the network must neither relay nor mark the provider.
  auto cancelled = std::make_shared<std::atomic<bool>>(true);
  try {
    provider->translate({"hi", "auto", "de", cancelled});
    FAIL();
  } catch (const TranslationError& e) {
    EXPECT_EQ(e.code(), kCancelled);
  }
  EXPECT_FALSE(context.relayMarks.moved("google-free"));

  // The first uncancelled call fails directly, sets the mark and relays; the next call goes
  // straight to the relay, so two requests are relayed in total.
  EXPECT_EQ(provider->translate({"hi", "auto", "de", nullptr}).text, "über Relais");
  EXPECT_TRUE(context.relayMarks.moved("google-free"));
  EXPECT_EQ(provider->translate({"hi", "auto", "de", nullptr}).text, "über Relais");
  EXPECT_EQ(relayed, 2);
}

TEST(CurlHttpClientTest, RefusesOriginsOutsideTheList) {
  CurlHttpClient client({"https://translate.googleapis.com"});
  // Each URL differs from the allowed origin by host, port, user info or scheme, and each must be
  // refused as a network error.
  for (const char* url : {"http://127.0.0.1:1/x", "https://translate.googleapis.com.evil.test/",
                          "https://user@translate.googleapis.com/", "file:///etc/passwd"}) {
    try {
      client.send({"GET", url, {}, {}}, nullptr);
      ADD_FAILURE() << url;
    } catch (const TranslationError& e) {
      EXPECT_EQ(e.code(), kNetwork) << url;
    }
  }
}

}  // namespace
}  // namespace mirel::translate
