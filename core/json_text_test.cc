#include "core/json_text.h"

#include <gtest/gtest.h>

namespace mirel {
namespace {

TEST(JsonText, ReplacesOnlyUnpairedSurrogateEscapes) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {R"("a\ud800b")", R"("a\ufffdb")"},          // lone high
      {R"("\udc00")", R"("\ufffd")"},              // lone low
      {R"("\ud83d\ude00")", R"("\ud83d\ude00")"},  // a pair stays
      {R"("\ud83d\ud83d\ude00")", R"("\ufffd\ud83d\ude00")"},
      {R"("\\ud800")", R"("\\ud800")"},  // an escaped backslash, not an escape
      {R"("\u00e9\n")", R"("\u00e9\n")"},
      {R"("\ud80")", R"("\ud80")"},  // malformed: left for the parser
  };
  for (const Case& c : cases) EXPECT_EQ(replaceLoneSurrogateEscapes(c.in), c.out) << c.in;
}

TEST(JsonText, ParsesPageTextWithLoneSurrogates) {
  nlohmann::json v = parseJsonText(R"({"text":"x\udfffy"})");
  ASSERT_FALSE(v.is_discarded());
  EXPECT_EQ(v["text"], "x\xEF\xBF\xBDy");
  EXPECT_TRUE(parseJsonText("{nope").is_discarded());
}

}  // namespace
}  // namespace mirel
