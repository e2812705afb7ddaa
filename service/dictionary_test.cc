#include "service/dictionary.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <fstream>
#include <thread>

#include "core/error.h"
#include "core/local_http_server_for_tests.h"
#include "service/service.h"
#include "service/test_support.h"

namespace mirel::service {
namespace {

using nlohmann::json;
using testing_support::TempDir;

HttpResponse get(const RouteHandler& handler, const std::string& query,
                 const ServiceOptions& options = {}) {
  HttpRequest request{"GET", "/api/dictionary?" + query, {}, "", "in-process"};
  RequestContext ctx{request, "/api/dictionary", query, std::nullopt, nullptr, options};
  return handler(ctx);
}

// A local upstream on 127.0.0.1 answering with a fixed status and body.
struct FakeUpstream {
  FakeUpstream(int status, std::string body)
      : http([this, status, body](httplib::Server& server) {
          server.Get("/dict",
                     [this, status, body](const httplib::Request& req, httplib::Response& res) {
                       lastQuery_ = req.get_param_value("q");
                       lastLang_ = req.get_param_value("lang");
                       res.status = status;
                       res.set_content(body, "application/json");
                     });
        }) {}
  std::string url() const { return http.base() + "/dict"; }
  std::string lastQuery_, lastLang_;
  testing::LocalHttpServer http;
};

ServiceOptions loopbackAllowed() {
  ServiceOptions options;
  options.allowLoopbackFetch = true;
  return options;
}

TEST(DictionaryEndpoint, RelaysToTheUpstreamInTheAnswerShape) {
  FakeUpstream upstream(200, R"({
    "word": "run", "extra": "dropped",
    "source": {"url": "https://en.wiktionary.org/wiki/run", "license": {"name": "CC BY-SA", "url": "https://cc"}},
    "entries": [{"partOfSpeech": "verb", "etymology": "dropped",
                 "pronunciations": [{"type": "ipa", "text": "/ɹʌn/"}, {"type": "x"}],
                 "senses": [{"definition": "to move fast", "examples": ["run!", 3]}, {"nodef": 1}]}]})");
  auto handler = dictionaryHandler({upstream.url(), ""});
  HttpResponse res = get(handler, "lang=en&q=run+fast", loopbackAllowed());
  ASSERT_EQ(res.status, 200) << res.body;
  EXPECT_EQ(upstream.lastQuery_, "run fast");
  EXPECT_EQ(upstream.lastLang_, "en");
  json body = json::parse(res.body);
  EXPECT_FALSE(body.contains("extra"));
  EXPECT_EQ(body["source"]["license"]["name"], "CC BY-SA");
  EXPECT_EQ(body["entries"][0],
            (json{{"partOfSpeech", "verb"},
                  {"pronunciations", {{{"type", "ipa"}, {"text", "/ɹʌn/"}}}},
                  {"senses", {{{"definition", "to move fast"}, {"examples", {"run!"}}}}}}));
}

TEST(DictionaryEndpoint, UpstreamFailures) {
  {
    FakeUpstream missing(404, "{}");
    EXPECT_EQ(get(dictionaryHandler({missing.url(), ""}), "q=zz", loopbackAllowed()).status, 404);
  }
  {
    FakeUpstream broken(500, "{}");
    EXPECT_EQ(get(dictionaryHandler({broken.url(), ""}), "q=zz", loopbackAllowed()).status, 502);
  }
  {
    FakeUpstream nonsense(200, "not json");
    EXPECT_EQ(get(dictionaryHandler({nonsense.url(), ""}), "q=zz", loopbackAllowed()).status, 502);
  }
  // Without the loopback allowance the service never reaches its own network.
  FakeUpstream local(200, "{}");
  EXPECT_THROW(get(dictionaryHandler({local.url(), ""}), "q=zz"), mirel::Error);
}

TEST(DictionaryEndpoint, NothingConfiguredIs501AndQIsRequired) {
  TempDir empty;
  auto handler = dictionaryHandler({"", empty.path()});
  EXPECT_EQ(get(handler, "lang=en&q=run").status, 501);
  EXPECT_EQ(get(dictionaryHandler({"", ""}), "lang=en&q=run").status, 501);
  EXPECT_EQ(get(dictionaryHandler({"ftp://x", ""}), "lang=en&q=run").status, 501);
  EXPECT_EQ(get(handler, "lang=en").status, 400);
  EXPECT_EQ(get(handler, "lang=en&q=+").status, 400);
}

// A two-synset WordNet folder with correct byte offsets.
void writeMiniWordNet(const std::filesystem::path& dir) {
  const std::string licence = "  1 This software and database is being provided\n";
  std::string data = licence;
  const auto offset1 = data.size();
  data += std::to_string(0) +
          " 29 v 01 run 0 000 | move fast by using one's feet; \"Don't run--you'll be late\"; "
          "\"run to the store!\"  \n";
  std::string verbData = data;
  std::string noun = licence;
  const auto nounOffset = noun.size();
  noun +=
      "0 04 n 01 run 0 000 | a score in baseball made by a runner touching all four bases; \"the "
      "Yankees scored 3 runs\"  \n";
  auto pad = [](std::size_t v) {
    std::string s = std::to_string(v);
    return std::string(8 - s.size(), '0') + s;
  };
  // Data lines start with their own offset; rewrite it now that it is known.
  verbData.replace(offset1, 1, pad(offset1));
  noun.replace(nounOffset, 1, pad(nounOffset));
  auto write = [&](const char* name, const std::string& text) {
    std::ofstream(dir / name, std::ios::binary) << text;
  };
  write("data.verb", verbData);
  write("data.noun", noun);
  write("index.verb", licence + "run v 1 1 @ 1 1 " + pad(offset1) + "  \n");
  write("index.noun", licence + "run n 1 1 @ 1 0 " + pad(nounOffset) + "  \n");
  write("index.adj", licence);
  write("data.adj", licence);
  write("index.adv", licence);
  write("data.adv", licence);
  write("verb.exc", "ran run\n");
}

TEST(DictionaryEndpoint, AnswersEnglishFromWordNetWithItsOwnAttribution) {
  TempDir dir;
  writeMiniWordNet(dir.path());
  auto handler = dictionaryHandler({"", dir.path()});
  HttpResponse res = get(handler, "lang=en&q=Ran");
  ASSERT_EQ(res.status, 200) << res.body;
  json body = json::parse(res.body);
  EXPECT_EQ(body["word"], "run");
  EXPECT_EQ(body["source"]["name"], "WordNet 3.0, Princeton University");
  EXPECT_EQ(body["source"]["url"], "https://wordnet.princeton.edu/");
  EXPECT_EQ(body["source"]["license"]["url"],
            "https://wordnet.princeton.edu/license-and-commercial-use");
  ASSERT_EQ(body["entries"].size(), 1u);  // "ran" is only a verb form
  EXPECT_EQ(body["entries"][0]["partOfSpeech"], "verb");
  EXPECT_EQ(body["entries"][0]["senses"][0],
            (json{{"definition", "move fast by using one's feet"},
                  {"examples", {"Don't run--you'll be late", "run to the store!"}}}));

  json runs = json::parse(get(handler, "lang=en&q=runs").body);
  ASSERT_EQ(runs["entries"].size(), 2u);
  EXPECT_EQ(runs["entries"][0]["partOfSpeech"], "noun");

  EXPECT_EQ(get(handler, "lang=en&q=zzzz").status, 404);
  EXPECT_EQ(get(handler, "lang=de&q=run").status, 501);
}

TEST(DictionaryEndpoint, DebianWordNet) {
  if (!std::filesystem::exists("/usr/share/wordnet/index.noun")) {
    GTEST_SKIP() << "WordNet is not installed";
  }
  auto handler = dictionaryHandler({"", "/usr/share/wordnet"});
  json body = json::parse(get(handler, "lang=en&q=running").body);
  EXPECT_EQ(body["source"]["name"], "WordNet 3.0, Princeton University");
  std::vector<std::string> parts;
  for (const json& e : body["entries"]) parts.push_back(e["partOfSpeech"]);
  EXPECT_NE(std::find(parts.begin(), parts.end(), "verb"), parts.end());
  json dog = json::parse(get(handler, "lang=en&q=dogs").body);
  EXPECT_EQ(dog["word"], "dog");
  EXPECT_NE(dog["entries"][0]["senses"][0]["definition"].get<std::string>().find("domestic"),
            std::string::npos);
  json phrase = json::parse(get(handler, "lang=en&q=ice+cream").body);
  EXPECT_EQ(phrase["word"], "ice cream");
}

TEST(DictionaryEndpoint, IsTheServiceRoute) {
  const std::vector<Route> routes = defaultRoutes();
  const Route* route = findRoute(routes, "/api/dictionary");
  ASSERT_NE(route, nullptr);
  EXPECT_TRUE(routeAllows(*route, "GET"));
}

}  // namespace
}  // namespace mirel::service
