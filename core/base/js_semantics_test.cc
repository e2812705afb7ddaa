/*
 * Table-driven tests that run each js_semantics function on fixed inputs and compare the result
 * with the text JavaScript gives, with the input in every failure message.
 */
#include "core/base/js_semantics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace mirel {
namespace {

// Expected texts are what node prints for the same calls.
TEST(JsSemantics, ToFixedMatchesJavaScript) {
  // Each row is one toFixed call; the value and digit count are printed when a row fails.
  struct Case {
    double value;
    int digits;
    const char* expected;
  } cases[] = {
      {1.005, 2, "1.00"},  // stored just below the tie
      {1.125, 2, "1.13"},  // an exact tie rounds up, not to even
      {1.135, 2, "1.14"},
      {0.5, 0, "1"},
      {1.5, 0, "2"},
      {2.5, 0, "3"},
      {-1.125, 2, "-1.13"},
      {-0.001, 2, "-0.00"},
      {0, 2, "0.00"},
      {123.456, 1, "123.5"},
      {0.000001, 2, "0.00"},
      {9.995, 2, "9.99"},
      {99.995, 2, "100.00"},
      {0.045, 2, "0.04"},
      {2.675, 2, "2.67"},
      {1.0 / 3, 5, "0.33333"},
      {1e20, 2, "100000000000000000000.00"},
      {1e21, 2, "1e+21"},
      {std::nan(""), 2, "NaN"},
      {std::numeric_limits<double>::infinity(), 2, "Infinity"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(toFixed(c.value, c.digits), c.expected) << c.value << " " << c.digits;
  }
}

// The rows cover the edge cases of each layout branch: both ends of the plain range (1e-6 and just
// below 1e21), the switch to the exponent form, the smallest subnormal and the largest double.
TEST(JsSemantics, NumberTextMatchesJavaScript) {
  struct Case {
    double value;
    const char* text;
  };
  const Case cases[] = {
      {0, "0"},
      {-0.0, "0"},
      {1, "1"},
      {-42, "-42"},
      {1.5, "1.5"},
      {0.1, "0.1"},
      {0.1 + 0.2, "0.30000000000000004"},
      {123456789012345680000.0, "123456789012345680000"},
      {1e21, "1e+21"},
      {1.5e21, "1.5e+21"},
      {0.000001, "0.000001"},
      {0.0000015, "0.0000015"},
      {1e-7, "1e-7"},
      {-1.25e-7, "-1.25e-7"},
      {5e-324, "5e-324"},
      {1.7976931348623157e308, "1.7976931348623157e+308"},
      {std::numeric_limits<double>::quiet_NaN(), "NaN"},
      {-std::numeric_limits<double>::infinity(), "-Infinity"},
  };
  for (const auto& c : cases) EXPECT_EQ(jsNumberText(c.value), c.text) << c.text;
}

// The rows just below 0.5 and 1.5 catch an implementation that adds 0.5 and floors: in double
// arithmetic, 0.49999999999999994 + 0.5 rounds to 1.
TEST(JsSemantics, RoundTiesTowardPositiveInfinity) {
  struct Case {
    double value;
    double expected;
  } cases[] = {{-2.5, -2}, {2.5, 3}, {0.49999999999999994, 0}, {1.4999999999999998, 1},
               {-1.6, -2}, {7, 7}};
  for (const Case& c : cases) EXPECT_EQ(jsRound(c.value), c.expected) << c.value;
}

// The rows cover the epoch, a negative time just before it, a leap day with milliseconds, and both
// extended-year forms (10000 and -1).
TEST(JsSemantics, IsoTimeWithMilliseconds) {
  struct Case {
    std::int64_t ms;
    const char* expected;
  } cases[] = {
      {0, "1970-01-01T00:00:00.000Z"},
      {1797393274000, "2026-12-16T03:54:34.000Z"},
      {-1, "1969-12-31T23:59:59.999Z"},
      {951782400123, "2000-02-29T00:00:00.123Z"},
      {253402300800000, "+010000-01-01T00:00:00.000Z"},
      {-62198755200000, "-000001-01-01T00:00:00.000Z"},
  };
  for (const Case& c : cases) EXPECT_EQ(isoTimeMs(c.ms), c.expected) << c.ms;
}

TEST(JsSemantics, Utf16Length) {
  EXPECT_EQ(utf16Length(""), 0u);
  EXPECT_EQ(utf16Length("abc"), 3u);
  EXPECT_EQ(utf16Length("a\xF0\x9F\x98\x80\xC3\xA9"), 4u);  // "a😀é" as in JavaScript
  EXPECT_EQ(utf16Length("\xE4\xB8\xAD\xE6\x96\x87"), 2u);   // 中文
  // The literal is split so that 'a' is not read as part of the \xFF hex escape.
  EXPECT_EQ(utf16Length("\xFF"
                        "a"),
            2u);                           // a stray byte is one unit
  // E4 lacks its second continuation byte, so it counts one unit, and B8 on its own is another.
  EXPECT_EQ(utf16Length("\xE4\xB8"), 2u);  // truncated sequence
}

}  // namespace
}  // namespace mirel
