/*
 * These tests drive the translate commands through the registry against a local HTTP server. The
 * server serves two routes: a Google-style translate route that counts its calls and echoes q in
 * brackets, and a DeepL route that always answers 429 with a reason. All five endpoints point at
 * that one server. The fixture counts hub loads, moves the revision only when a test increments
 * revision_, and makes saveHub write storedHub_ so tests can compare what was stored.
 */
#include "core/translate/translation_service.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <thread>

#include "core/command_test_support.h"
#include "core/local_http_server_for_tests.h"
#include "core/storage/test_util.h"
#include "core/translate/hub.h"
#include "core/translate/translate_commands.h"

namespace mirel::translate {
namespace {

using json = nlohmann::json;

class TranslateCommandsTest : public CommandsTest {
 protected:
  TranslateCommandsTest() {
    // The answer has the shape [[["[q]"]], null, "en"], so "hello" comes back as "[hello]" with
    // "en" as the detected source.
    upstream_.server().Get(
        "/translate_a/single", [this](const httplib::Request& req, httplib::Response& res) {
          ++googleCalls_;
          res.set_content(
              json::array({json::array({json::array({"[" + req.get_param_value("q") + "]"})}),
                           nullptr, "en"})
                  .dump(),
              "application/json");
        });
    // Every DeepL request fails this way, and the command answers quota with reason
    // "monthly-exceeded".
    upstream_.server().Post(
        "/api/deepl/translate", [](const httplib::Request&, httplib::Response& res) {
          res.status = 429;
          res.set_content(R"({"reason":"monthly-exceeded"})", "application/json");
        });
    upstream_.start();

    const auto base = upstream_.base();
    TranslationServiceOptions options;
    options.dataDir = dir_.path();
    // All five endpoints share one base, so the one server answers every provider.
    options.endpoints = {base, base, base, base, base};
    options.loadHub = [this] {
      ++hubLoads_;
      return storedHub_;
    };
    options.hubRevision = [this] { return revision_.load(); };
    options.saveHub = [this](const json& hub) { storedHub_ = hub; };
    // A token is always present, as for a signed-in user.
    options.accessToken = [] { return std::optional<std::string>("token"); };
    service_ = std::make_unique<TranslationService>(options, secrets_);
    registerTranslateCommands(registry_, *service_);
  }

  testing::TempDir dir_;
  MemorySecretStore secrets_;
  // This is the initial stored hub; updateHub patches it and saveHub replaces it.
  json storedHub_ = {{"provider", "azure-free"}, {"privacyMode", true}};
  testing::LocalHttpServer upstream_;
  std::atomic<int> googleCalls_ = 0;
  std::atomic<int> hubLoads_ = 0;
  std::atomic<std::uint64_t> revision_ = 0;
  std::unique_ptr<TranslationService> service_;
};

// The second identical call is served from the cache, so googleCalls_ stays 1. A fresh
// TranslationCacheStore on the same directory proves the entry reached disk under "google-free".
TEST_F(TranslateCommandsTest, ByokWithoutAKeyTranslatesAndCachesAsGoogleFree) {
  const json args = {
      {"text", "hello"}, {"source", "auto"}, {"target", "de"}, {"provider", "google-byok"}};
  EXPECT_EQ(run("translate.translate", args),
            (json{{"text", "[hello]"}, {"detectedSource", "en"}}));
  EXPECT_EQ(run("translate.translate", args)["text"], "[hello]");
  EXPECT_EQ(googleCalls_, 1);
  TranslationCacheStore store(dir_.path());
  EXPECT_TRUE(store.get(translationCacheKey("google-free", "auto", "de", "hello")));

  // Setting a key and then "" shows that an empty key removes the secret rather than storing it.
  EXPECT_EQ(run("translate.setByokKey", {{"key", "secret"}}), (json{{"hasKey", true}}));
  EXPECT_EQ(secrets_.get(kByokSecretKey), "secret");
  EXPECT_EQ(run("translate.setByokKey", {{"key", ""}}), (json{{"hasKey", false}}));
  EXPECT_FALSE(secrets_.get(kByokSecretKey));
}

// A quota failure is an answer carrying {error}, while an unknown provider id ("babel") fails the
// command itself with invalid_argument.
TEST_F(TranslateCommandsTest, FailuresAreAnswersWithTheirReason) {
  const auto answer =
      run("translate.translate", {{"text", "x"}, {"target", "de"}, {"provider", "deepl"}});
  EXPECT_EQ(
      answer,
      (json{{"error", {{"code", "quota"}, {"message", "quota"}, {"reason", "monthly-exceeded"}}}}));
  EXPECT_EQ(
      errorCode("translate.translate", {{"text", "x"}, {"target", "de"}, {"provider", "babel"}}),
      "invalid_argument");
}

TEST_F(TranslateCommandsTest, HubMergesPatchesAndDrivesThePreferences) {
  EXPECT_EQ(
      run("translate.preferences", {{"interfaceLang", "zh"}, {"loggedIn", true}}),
      (json{
          {"systemLang", "zh-CN"}, {"effectiveProvider", "deepl"}, {"effectiveTarget", "zh-CN"}}));
  // The patch changes targetLang but keeps the stored provider. The glossary entry given only a
  // source resolves to an empty list.
  auto hub = run("translate.updateHub",
                 {{"patch", {{"targetLang", "fr"}, {"glossary", {{{"source", "ZQZ"}}}}}}});
  EXPECT_EQ(hub["targetLang"], "fr");
  EXPECT_EQ(hub["provider"], "azure-free");
  EXPECT_EQ(hub["glossary"], json::array());
  EXPECT_EQ(storedHub_, hub);
  // The hub is read again only after the stored settings moved.
  const int loads = hubLoads_;
  run("translate.hub", json::object());
  EXPECT_EQ(hubLoads_, loads);
  storedHub_["targetLang"] = "it";
  // Moving the revision makes the next translate.hub reload and see "it".
  ++revision_;
  EXPECT_EQ(run("translate.hub", json::object())["targetLang"], "it");
  EXPECT_EQ(run("translate.languages", json::object())["languages"].size(), 55u);
}

}  // namespace
}  // namespace mirel::translate
