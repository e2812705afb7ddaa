// libFuzzer target: see core/books/fuzz_entry.h and cmake/Sanitizers.cmake.
#include <cstddef>
#include <cstdint>

#include "core/books/fuzz_entry.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  mirel::books::fuzzSectionDocument({data, size});
  return 0;
}
