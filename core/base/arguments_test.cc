/*
 * One table drives every reader. Each case runs a lambda against a shared args object, and refusal
 * turns a thrown Error into "code: message", or "" when the read is accepted. Accepted cases also
 * check the returned value inside the lambda with EXPECT, so one loop covers both acceptance and
 * the exact refusal text.
 */
#include "core/base/arguments.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "core/error.h"

namespace mirel {
namespace {

using json = nlohmann::json;

// The code and message a reader raises, or "" when it accepts the field.
std::string refusal(const std::function<void()>& read) {
  // Only Error is caught. Any other exception escapes refusal and fails the test outright.
  try {
    read();
  } catch (const Error& e) {
    return e.code() + ": " + e.what();
  }
  return "";
}

TEST(ArgumentsTest, ReadersTakeTheirTypeAndNameTheFieldOtherwise) {
  // big is 2^64 − 1, stored as an unsigned integer past the signed 64-bit range. f is a fraction
  // and n an explicit null.
  const json args = {{"s", "text"}, {"i", 7},      {"big", 18446744073709551615ull},
                     {"f", 2.5},    {"b", true},   {"o", {{"k", 1}}},
                     {"a", {1, 2}}, {"n", nullptr}};
  struct Case {
    const char* what;
    std::function<void()> read;
    std::string expected;  // "" when accepted
  };
  const Case cases[] = {
      {"string", [&] { EXPECT_EQ(requireString(args, "s"), "text"); }, ""},
      {"string from integer", [&] { requireString(args, "i"); },
       "invalid_argument: argument 'i' must be a string"},
      {"missing string", [&] { requireString(args, "x"); },
       "invalid_argument: argument 'x' must be a string"},
      {"null optional string", [&] { EXPECT_FALSE(optionalString(args, "n")); }, ""},
      {"integer", [&] { EXPECT_EQ(requireInteger(args, "i"), 7); }, ""},
      {"integer from fraction", [&] { requireInteger(args, "f"); },
       "invalid_argument: argument 'f' must be an integer"},
      {"integer past 64 bits", [&] { optionalInteger(args, "big"); },
       "invalid_argument: argument 'big' must be an integer"},
      {"number from integer", [&] { EXPECT_EQ(requireNumber(args, "i"), 7.0); }, ""},
      {"bool", [&] { EXPECT_EQ(optionalBool(args, "b"), true); }, ""},
      {"bool from integer", [&] { requireBool(args, "i"); },
       "invalid_argument: argument 'i' must be true or false"},
      {"object", [&] { EXPECT_EQ(requireObject(args, "o").at("k"), 1); }, ""},
      {"object from array", [&] { optionalObject(args, "a"); },
       "invalid_argument: argument 'a' must be an object"},
      {"absent object", [&] { EXPECT_EQ(optionalObject(args, "x"), nullptr); }, ""},
      {"array", [&] { EXPECT_EQ(requireArray(args, "a").size(), 2u); }, ""},
      {"array from string", [&] { requireArray(args, "s"); },
       "invalid_argument: argument 's' must be an array"},
      {"null value", [&] { requireValue(args, "n"); },
       "invalid_argument: argument 'n' must be present"},
      {"any value",
       [&] {
         EXPECT_EQ(optionalValue(args, "a"), json({1, 2}));
       },
       ""},
      {"absent value", [&] { EXPECT_TRUE(optionalValue(args, "x").is_null()); }, ""},
  };
  // The case's what text is appended to a failure, since every case shares one EXPECT line.
  for (const Case& c : cases) EXPECT_EQ(refusal(c.read), c.expected) << c.what;
}

}  // namespace
}  // namespace mirel
