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
    testing::Values(RedactCase{"GET /x?key=abc123&lang=en", "GET /x?key=***&lang=en"},
                    RedactCase{"api_key=abc token=xyz password=hunter2",
                               "api_key=*** token=*** password=***"},
                    RedactCase{"access_token=a.b.c; next", "access_token=***; next"},
                    RedactCase{"Authorization: Bearer eyJhbGciOi.xyz", "Authorization: Bearer ***"},
                    RedactCase{"bearer abc", "bearer ***"},
                    RedactCase{R"({"password": "hunter2", "user": "ann"})",
                               R"({"password": "***", "user": "ann"})"},
                    RedactCase{"X-AI-Key: sk-live-1", "X-AI-Key: ***"},
                    RedactCase{"PASSWORD=Secret", "PASSWORD=***"},
                    RedactCase{"client_secret=s3", "client_secret=***"},
                    RedactCase{"GET /api/health 200 3ms", "GET /api/health 200 3ms"},
                    RedactCase{"the key is kept", "the key is kept"}, RedactCase{"", ""}));

TEST(FormatRequestLine, DropsQueryAndFragment) {
  using std::chrono::milliseconds;
  EXPECT_EQ(formatRequestLine("GET", "/api/audio?url=x&key=y", 200, milliseconds(12)),
            "GET /api/audio 200 12ms");
  EXPECT_EQ(formatRequestLine("POST", "/sync/replicas#frag", 401, milliseconds(0)),
            "POST /sync/replicas 401 0ms");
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
