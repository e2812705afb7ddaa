#include "service/logger.h"

#include <gtest/gtest.h>

#include <ostream>
#include <vector>

namespace mirel::service {
namespace {

struct RedactCase {
  std::string input;
  std::string expected;
};

void PrintTo(const RedactCase& c, std::ostream* os) { *os << c.input; }

class RedactSecrets : public testing::TestWithParam<RedactCase> {};

TEST_P(RedactSecrets, Masks) { EXPECT_EQ(redactSecrets(GetParam().input), GetParam().expected); }

INSTANTIATE_TEST_SUITE_P(
    Table, RedactSecrets,
    testing::Values(
        RedactCase{"GET /x?key=abc123&lang=en", "GET /x?key=***&lang=en"},
        RedactCase{"api_key=abc token=xyz password=hunter2", "api_key=*** token=*** password=***"},
        RedactCase{"access_token=a.b.c; next", "access_token=***; next"},
        RedactCase{"Authorization: Bearer eyJhbGciOi.xyz", "Authorization: Bearer ***"},
        RedactCase{"bearer abc", "bearer ***"},
        RedactCase{R"({"password": "hunter2", "user": "ann"})",
                   R"({"password": "***", "user": "ann"})"},
        RedactCase{"X-AI-Key: sk-live-1", "X-AI-Key: ***"},
        RedactCase{"PASSWORD=Secret", "PASSWORD=***"},
        RedactCase{"client_secret=s3", "client_secret=***"},
        RedactCase{"GET /api/health 200 3ms", "GET /api/health 200 3ms"},
        // Query strings and fragments.
        RedactCase{"GET /x?apikey=abc", "GET /x?apikey=***"},
        RedactCase{"/x?api-key=abc&lang=en", "/x?api-key=***&lang=en"},
        RedactCase{"/cb#access_token=abc&state=s", "/cb#access_token=***&state=s"},
        RedactCase{"?X-Amz-Signature=beef&X-Amz-Credential=AKIA/x",
                   "?X-Amz-Signature=***&X-Amz-Credential=***"},
        RedactCase{"?sv=2020&sig=abc%3D", "?sv=2020&sig=***"},
        RedactCase{"url=https%3A%2F%2Fx%3Fkey%3Dabc", "url=https%3A%2F%2Fx%3Fkey%3D***"},
        RedactCase{"url=https%3A%2F%2Fx%3Ftoken%3aabc", "url=https%3A%2F%2Fx%3Ftoken%3a***"},
        // Path segments.
        RedactCase{"GET /api/x/apikey/abc123 404 1ms", "GET /api/x/apikey/*** 404 1ms"},
        RedactCase{"/v1/token/abc/rest", "/v1/token/***/rest"},
        RedactCase{"/u/ann/Password/hunter2?x=1", "/u/ann/Password/***?x=1"},
        RedactCase{"/api/x/api_key/abc/secret/def", "/api/x/api_key/***/secret/***"},
        RedactCase{"/sync/replica-keys 200", "/sync/replica-keys 200"},
        RedactCase{"/api/kosync/* 501", "/api/kosync/* 501"},
        // Authorization schemes and URL credentials.
        RedactCase{"Authorization: Basic YW5uOnB3", "Authorization: Basic ***"},
        RedactCase{"authorization=DeepL-Auth-Key 12:fx", "authorization=DeepL-Auth-Key ***"},
        RedactCase{"fetching https://ann:pw@dav.example/books",
                   "fetching https://***@dav.example/books"},
        RedactCase{"http://token@host/", "http://***@host/"},
        RedactCase{"the key is kept", "the key is kept"}, RedactCase{"", ""}));

TEST(FormatRequestLine, DropsQueryAndFragment) {
  using std::chrono::milliseconds;
  EXPECT_EQ(formatRequestLine("GET", "/api/audio?url=x&key=y", 200, milliseconds(12)),
            "GET /api/audio 200 12ms");
  EXPECT_EQ(formatRequestLine("POST", "/sync/replicas#frag", 401, milliseconds(0)),
            "POST /sync/replicas 401 0ms");
}

TEST(Logger, RedactsRequestLinesToo) {
  std::vector<std::string> lines;
  Logger logger([&](std::string_view line) { lines.emplace_back(line); });
  logger.request("GET", "/api/x/apikey/abc?key=def", 404, std::chrono::milliseconds(1));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "GET /api/x/apikey/*** 404 1ms");
}

TEST(Logger, WritesRedactedLinesToItsSink) {
  std::vector<std::string> lines;
  Logger logger([&](std::string_view line) { lines.emplace_back(line); });
  logger.info("upstream refused token=abc");
  logger.request("GET", "/api/x?token=abc", 502, std::chrono::milliseconds(5));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "upstream refused token=***");
  EXPECT_EQ(lines[1], "GET /api/x 502 5ms");
}

}  // namespace
}  // namespace mirel::service
