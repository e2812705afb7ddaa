/*
 * Table-driven test of bearerToken: each BearerCase pairs request headers with the token expected,
 * or nothing, and the parameterized test builds a request from those headers and compares. The
 * table covers header names and scheme in any case, extra spaces and tabs, missing or empty
 * tokens, a scheme run into its token, other schemes and headers, and duplicate headers.
 */
#include "service/auth.h"

#include <gtest/gtest.h>

#include <ostream>

namespace mirel::service {
namespace {

struct BearerCase {
  HeaderList headers;
  std::optional<std::string> token;
};

// Lets gtest show a failing case as its "name: value; " header pairs rather than as the struct's
// raw bytes.
void PrintTo(const BearerCase& c, std::ostream* os) {
  for (const auto& [name, value] : c.headers) *os << name << ": " << value << "; ";
}

class BearerToken : public testing::TestWithParam<BearerCase> {};

TEST_P(BearerToken, Extracts) {
  HttpRequest request;
  request.headers = GetParam().headers;
  EXPECT_EQ(bearerToken(request), GetParam().token);
}

INSTANTIATE_TEST_SUITE_P(
    Table, BearerToken,
    testing::Values(BearerCase{{{"Authorization", "Bearer abc.def-1"}}, "abc.def-1"},
                    BearerCase{{{"authorization", "bearer abc"}}, "abc"},
                    BearerCase{{{"AUTHORIZATION", "BEARER abc"}}, "abc"},
                    BearerCase{{{"Authorization", "  Bearer   abc  "}}, "abc"},
                    BearerCase{{{"Authorization", "Bearer\tabc"}}, "abc"},
                    BearerCase{{{"Authorization", "Bearer"}}, std::nullopt},
                    BearerCase{{{"Authorization", "Bearer    "}}, std::nullopt},
                    BearerCase{{{"Authorization", "Bearerabc"}}, std::nullopt},
                    BearerCase{{{"Authorization", "Basic dXNlcjpwdw=="}}, std::nullopt},
                    BearerCase{{{"X-Other", "Bearer abc"}}, std::nullopt},
                    BearerCase{{}, std::nullopt},
                    // The first Authorization header counts.
                    BearerCase{{{"Authorization", "Bearer one"}, {"Authorization", "Bearer two"}},
                               "one"}));

}  // namespace
}  // namespace mirel::service
