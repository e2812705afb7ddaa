// Giving memory back to the system after large work in a long-lived process.
//
// A parsed section or a large command answer is made of millions of small
// blocks; once freed, the C library keeps the pages they were on for later
// use, so a server that answered one large request would keep its size for
// good. Call this after such work, once its data is freed.
#pragma once

#include <cstddef>

namespace mirel {

// Work whose input or answer reaches this many bytes counts as large.
inline constexpr std::size_t kLargeWorkBytes = std::size_t{1} << 20;

// Returns the free pages of every heap to the system (a no-op where the C
// library has no way to do so).
void releaseFreedMemory();

}  // namespace mirel
