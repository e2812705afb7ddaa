#include "service/http_message.h"

#include <gtest/gtest.h>

namespace mirel::service {
namespace {

TEST(FindHeader, MatchesNamesWithoutCaseAndTakesTheFirst) {
  HeaderList headers = {{"Content-Type", "a"}, {"content-type", "b"}, {"X-Empty", ""}};
  EXPECT_EQ(findHeader(headers, "CONTENT-TYPE").value_or("none"), "a");
  EXPECT_EQ(findHeader(headers, "x-empty").value_or("none"), "");
  EXPECT_EQ(findHeader(headers, "Content-Typ"), std::nullopt);
  EXPECT_EQ(findHeader({}, "a"), std::nullopt);
}

TEST(ReasonPhrase, KnownAndUnknown) {
  EXPECT_STREQ(reasonPhrase(200), "OK");
  EXPECT_STREQ(reasonPhrase(404), "Not Found");
  EXPECT_STREQ(reasonPhrase(413), "Payload Too Large");
  EXPECT_STREQ(reasonPhrase(504), "Gateway Timeout");
  EXPECT_STREQ(reasonPhrase(799), "Unknown");
}

}  // namespace
}  // namespace mirel::service
