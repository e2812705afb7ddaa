/*
 * Tests the translation relay and DeepL endpoints by sending requests through Service::handle
 * in-process, with a local HTTP server playing both upstreams. The fixture gives that server a
 * Google-style /translate_a/single route and a DeepL-style /v2/translate route. The DeepL route
 * checks the key header and target language, then replies with a fixed translation or with the
 * status held in deeplStatus_. makeService points the Google and DeepL bases at that server only
 * when `configured` is true, so the same requests can show both the working and the 501 paths. The
 * last test drives the core's relay provider through an InProcessClient into the same service.
 */
#include "service/translate_relay.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <nlohmann/json.hpp>
#include <thread>

#include "core/local_http_server_for_tests.h"
#include "core/translate/providers.h"
#include "service/in_process_client.h"
#include "service/service.h"

namespace mirel::service {
namespace {

using nlohmann::json;

// Accepts only the token "good-token", as principal "user-1"; any other token, or none, gives no
// principal, so routes that need sign-in answer 401.
class OneUser final : public Authenticator {
 public:
  std::optional<Principal> authenticate(std::string_view token) const override {
    if (token == "good-token") return Principal{"user-1"};
    return std::nullopt;
  }
};

class TranslateRelayTest : public ::testing::Test {
 protected:
  TranslateRelayTest() {
    upstream_.server().Get(
        "/translate_a/single", [](const httplib::Request& req, httplib::Response& res) {
          // Replies in the nested array shape the Google web endpoint uses: segments whose first
          // entry is the translated text, then the detected source "en" as the third element.
          // Wrapping q in angle brackets lets a test tell a relayed answer ("<hi>") from its input
          // ("hi").
          res.set_content(
              json::array({json::array({json::array({"<" + req.get_param_value("q") + ">"})}),
                           nullptr, "en"})
                  .dump(),
              "application/json");
        });
    upstream_.server().Post("/v2/translate", [this](const httplib::Request& req,
                                                    httplib::Response& res) {
      // These checks run inside the upstream, so they hold for every DeepL call: the deployment
      // key travels as "DeepL-Auth-Key", and the client's "zh-CN" reaches DeepL as "ZH".
      EXPECT_EQ(req.get_header_value("Authorization"), "DeepL-Auth-Key deepl-secret");
      auto body = json::parse(req.body);
      EXPECT_EQ(body["target_lang"], "ZH");
      // A test sets deeplStatus_ to make the upstream fail with a chosen status and an empty body
      // instead of answering.
      if (deeplStatus_ != 200) {
        res.status = deeplStatus_;
        return;
      }
      res.set_content(
          json{{"translations", {{{"detected_source_language", "EN"}, {"text", "你好"}}}}}.dump(),
          "application/json");
    });
    upstream_.start();
  }

  std::shared_ptr<Service> makeService(bool configured) {
    ServiceOptions options;
    // Loopback fetching is allowed because the upstream listens on this machine.
    options.allowLoopbackFetch = true;
    options.authenticator = std::make_shared<OneUser>();
    options.logSink = [](std::string_view) {};
    if (configured) {
      const auto base = upstream_.base();
      options.translate.googleWebBase = base;
      options.translate.deeplApiBase = base;
      options.translate.deeplApiKey = "deepl-secret";
      // A limit of 5 equals the length of "hello", so one request uses the whole day's allowance
      // and the next is refused.
      options.translate.deeplDailyLimit = 5;
    }
    return std::make_shared<Service>(options);
  }

  // With signedIn false the Authorization header is left out, which OneUser then treats as not
  // signed in.
  static HttpRequest post(std::string target, json body, bool signedIn = true) {
    HeaderList headers = {{"Content-Type", "application/json"}};
    if (signedIn) headers.emplace_back("Authorization", "Bearer good-token");
    return {"POST", std::move(target), headers, body.dump(), "in-process"};
  }

  testing::LocalHttpServer upstream_;
  int deeplStatus_ = 200;
};

TEST_F(TranslateRelayTest, RelaysKeylessProvidersOnlyWhenConfigured) {
  auto configured = makeService(true);
  auto answer = configured->handle(post(
      "/api/translate", {{"provider", "google-free"}, {"text", "hi"}, {"target", "de"}}, false));
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(json::parse(answer.body), (json{{"text", "<hi>"}, {"detectedSource", "en"}}));
  // Only the Google base is configured, so "azure-free" answers 501 even on a configured service.
  EXPECT_EQ(configured
                ->handle(post("/api/translate",
                              {{"provider", "azure-free"}, {"text", "hi"}, {"target", "de"}}))
                .status,
            501);
  // A body without provider and target is refused with 400 before any upstream call.
  EXPECT_EQ(configured->handle(post("/api/translate", {{"text", "hi"}})).status, 400);
  HttpRequest deep = post("/api/translate", json::object(), false);
  // 300,000 nested arrays must stop at the 512-level depth limit with a 400 and its message,
  // rather than being parsed to the end.
  deep.body = R"({"provider":"google-free","target":"de","text":)" + std::string(300'000, '[') +
              std::string(300'000, ']') + "}";
  const auto refused = configured->handle(deep);
  EXPECT_EQ(refused.status, 400);
  EXPECT_EQ(json::parse(refused.body)["message"], "The body nests deeper than 512 levels");
  EXPECT_EQ(makeService(false)
                ->handle(post("/api/translate",
                              {{"provider", "google-free"}, {"text", "hi"}, {"target", "de"}}))
                .status,
            501);
}

TEST_F(TranslateRelayTest, DeeplNeedsSignInCountsUsageAndMapsQuota) {
  auto service = makeService(true);
  const json request = {{"text", "hello"}, {"source", "en"}, {"target", "zh-CN"}};
  // Sign-in is checked before anything else, so the same valid body answers 401 without a token.
  EXPECT_EQ(service->handle(post("/api/deepl/translate", request, false)).status, 401);
  auto answer = service->handle(post("/api/deepl/translate", request));
  ASSERT_EQ(answer.status, 200) << answer.body;
  EXPECT_EQ(json::parse(answer.body), (json{{"text", "你好"}, {"detectedSource", "en"}}));
  auto usage = service->handle(
      {"GET", "/api/deepl/translate", {{"Authorization", "Bearer good-token"}}, "", "in-process"});
  // After one 5-character "hello", dailyUsed equals the limit of 5.
  EXPECT_EQ(json::parse(usage.body)["usage"], (json{{"dailyUsed", 5}, {"dailyLimit", 5}}));
  // A second 5-character request would take the day to 10 characters, above 5, so it is refused as
  // daily-exceeded.
  auto over = service->handle(post("/api/deepl/translate", request));
  EXPECT_EQ(over.status, 429);
  EXPECT_EQ(json::parse(over.body)["reason"], "daily-exceeded");

  // A new service is made so the first service's used-up daily count does not decide this case;
  // its upstream answers 456, which must come back as 429 monthly-exceeded.
  auto fresh = makeService(true);
  deeplStatus_ = 456;
  // The source is optional: this body has only text and target.
  auto monthly = fresh->handle(post("/api/deepl/translate", {{"text", "a"}, {"target", "zh-CN"}}));
  EXPECT_EQ(monthly.status, 429);
  EXPECT_EQ(json::parse(monthly.body)["reason"], "monthly-exceeded");
  EXPECT_EQ(makeService(false)->handle(post("/api/deepl/translate", request)).status, 501);
}

TEST_F(TranslateRelayTest, TheCoreReachesTheInProcessServiceAsItsRelay) {
  auto service = makeService(true);
  translate::TranslationEndpoints endpoints{"http://127.0.0.1:9", "", "", "",
                                            "https://api.example"};
  // The provider's requests go to the in-process client, so they reach the service without a
  // network, and the service relays them to the local upstream, giving "<hi>".
  translate::ProviderContext context(std::make_shared<InProcessClient>(service), endpoints);
  auto relay = translate::createRelayProvider("google-free", context);
  EXPECT_EQ(relay->translate({"hi", "auto", "de", nullptr}).text, "<hi>");
}

}  // namespace
}  // namespace mirel::service
