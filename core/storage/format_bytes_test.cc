/*
 * Checks formatBytes against a table of inputs and expected text: every rejected input, the
 * byte-to-KB boundary, halves rounding up, a value just under 100 KB keeping one decimal, and
 * amounts beyond GB staying in GB.
 */
#include "core/storage/format_bytes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace mirel {
namespace {

TEST(FormatBytes, Table) {
  struct Case {
    std::optional<double> bytes;
    std::optional<std::string> text;
  } cases[] = {
      {std::nullopt, std::nullopt},
      {0, std::nullopt},
      {-5, std::nullopt},
      {std::numeric_limits<double>::infinity(), std::nullopt},
      {std::nan(""), std::nullopt},
      {1, "1 B"},
      {900, "900 B"},
      {1023, "1023 B"},
      {1024, "1.0 KB"},
      {1536, "1.5 KB"},
      {153600, "150 KB"},
      {1024.0 * 99.95, "100.0 KB"},  // rounds up to 100 but was below it: one decimal
      {1024.0 * 1024 * 5.25, "5.3 MB"},
      {1024.0 * 1024 * 1024 * 2, "2.0 GB"},
      {1024.0 * 1024 * 1024 * 1024 * 3, "3072 GB"},  // no unit beyond GB
  };
  // A missing input is labelled "none" in the failure output.
  for (const auto& c : cases) {
    EXPECT_EQ(formatBytes(c.bytes), c.text) << (c.bytes ? std::to_string(*c.bytes) : "none");
  }
}

}  // namespace
}  // namespace mirel
