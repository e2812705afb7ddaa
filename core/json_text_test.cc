/*
 * Tests the decoding of outside JSON text: which surrogate escapes are replaced, where the depth
 * limit falls for both parse entry points and how their fault is reported, how depth is counted,
 * and the error code and sentence that requireJsonText throws.
 */
#include "core/json_text.h"

#include <gtest/gtest.h>

#include "core/error.h"

namespace mirel {
namespace {

TEST(JsonText, ReplacesOnlyUnpairedSurrogateEscapes) {
  struct Case {
    const char* in;
    const char* out;
  };
  // In the fourth case the first high escape is followed by another high escape, not a low one, so
  // only the first is replaced and the second pairs with the low escape after it; the three-digit
  // escape is left as it is for the parser to refuse.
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

// nestedArrays(3) is "[[[]]]", three levels deep.
std::string nestedArrays(std::size_t depth) {
  return std::string(depth, '[') + std::string(depth, ']');
}

// nestedObjects(2) is {"a":{"a":1}}, two levels deep.
std::string nestedObjects(std::size_t depth) {
  std::string out;
  for (std::size_t i = 0; i < depth; ++i) out += R"({"a":)";
  return out + "1" + std::string(depth, '}');
}

TEST(JsonText, RefusesNestingDeeperThanTheLimit) {
  struct Case {
    const char* name;
    std::string text;
    JsonFault fault;
  };
  const std::string deepInString = "\"" + std::string(1000, '[') + "\"";
  // 512 levels pass and 513 fail, so the limit itself is allowed; the unclosed text is malformed
  // too yet reports kTooDeep, while dropping the first of ten brackets leaves nine opens against
  // ten closes, which is only kMalformed.
  const Case cases[] = {
      {"objects 100,000 deep", nestedObjects(100'000), JsonFault::kTooDeep},
      {"arrays 300,000 deep", nestedArrays(300'000), JsonFault::kTooDeep},
      {"arrays 512 deep", nestedArrays(512), JsonFault::kNone},
      {"arrays 513 deep", nestedArrays(513), JsonFault::kTooDeep},
      {"objects 512 deep", nestedObjects(512), JsonFault::kNone},
      {"objects 513 deep", nestedObjects(513), JsonFault::kTooDeep},
      {"mixed 513 deep", "[" + nestedObjects(512) + "]", JsonFault::kTooDeep},
      {"unclosed 513 deep", std::string(513, '['), JsonFault::kTooDeep},
      {"brackets in a string", "[" + deepInString + "]", JsonFault::kNone},
      {"escaped quote in a string", R"(["\"[[[", 1])", JsonFault::kNone},
      {"many shallow siblings", "[" + std::string(2000, ' ') + "[],[],[]]", JsonFault::kNone},
      {"malformed", nestedArrays(10).substr(1), JsonFault::kMalformed},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(jsonNestsTooDeep(c.text), c.fault == JsonFault::kTooDeep) << c.name;
    for (auto parse : {&parseJsonLimited, &parseJsonText}) {
      // Preset to kMalformed, so a success must overwrite it with kNone.
      JsonFault fault = JsonFault::kMalformed;
      const nlohmann::json value = parse(c.text, &fault);
      EXPECT_EQ(fault, c.fault) << c.name;
      EXPECT_EQ(value.is_discarded(), c.fault != JsonFault::kNone) << c.name;
      // What was accepted survives the recursive operations.
      if (!value.is_discarded()) {
        // Copying and dumping recurse once per level, so this runs them over the 512-deep values
        // that were accepted.
        EXPECT_EQ(nlohmann::json(value).dump(), value.dump()) << c.name;
      }
    }
  }
}

TEST(JsonText, DepthCountsArraysAndObjects) {
  // In the object case, the outer object, the array and the empty object inside it make three
  // levels.
  const std::pair<std::string, std::size_t> cases[] = {
      {"1", 0},
      {"[]", 1},
      {R"({"a":[1,{}],"b":2})", 3},
      {nestedArrays(512), 512},
      {nestedObjects(512), 512},
  };
  for (const auto& [text, depth] : cases) {
    EXPECT_EQ(jsonDepth(nlohmann::json::parse(text)), depth) << text.substr(0, 20);
  }
}

TEST(JsonText, RequireNamesWhatWasRefused) {
  try {
    requireJsonText(nestedArrays(513), "invalid_argument", "The body");
    FAIL() << "a 513-deep text was accepted";
  } catch (const Error& e) {
    EXPECT_EQ(e.code(), "invalid_argument");
    EXPECT_STREQ(e.what(), "The body nests deeper than 512 levels");
  }
  try {
    requireJsonText("{nope", "record_damaged", "A record");
    FAIL() << "malformed text was accepted";
  } catch (const Error& e) {
    EXPECT_EQ(e.code(), "record_damaged");
    EXPECT_STREQ(e.what(), "A record is not valid JSON");
  }
  EXPECT_EQ(requireJsonText(R"({"a":[1]})", "invalid_argument", "The body")["a"][0], 1);
}

}  // namespace
}  // namespace mirel
