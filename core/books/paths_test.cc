/*
 * Checks that mediaTypeEssence drops parameters and surrounding white space and lower-cases the
 * rest, including empty input and input that is only a parameter.
 */
#include "core/books/paths.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace mirel::books {
namespace {

TEST(Paths, MediaTypeEssence) {
  struct Case {
    std::string written;
    std::string essence;
  };
  for (const Case& c : std::vector<Case>{
           {"text/html; charset=utf-8", "text/html"},
           {" Text/HTML ;charset=\"x\"", "text/html"},
           {"\tapplication/XHTML+xml\n", "application/xhtml+xml"},
           {"image/svg+xml;", "image/svg+xml"},
           {"text/css", "text/css"},
           {"", ""},
           {";charset=utf-8", ""},
       }) {
    // SCOPED_TRACE names the failing input.
    SCOPED_TRACE(c.written);
    EXPECT_EQ(mediaTypeEssence(c.written), c.essence);
  }
}

}  // namespace
}  // namespace mirel::books
