/*
 * Tests the RIPEMD-128 digest against expected hexadecimal digests for fixed messages. It also
 * tests the LZO1X decompressor on small hand-built streams, both accepted and refused. For refused
 * streams, lzoError returns the thrown message so that each case is pinned to its exact text. It
 * also checks that the error code is "compression". The accepted cases compare the decoded bytes
 * as text, or as a run of repeated bytes.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/dictionary/lzo.h"
#include "core/dictionary/ripemd128.h"
#include "core/error.h"

namespace mirel::dict {
namespace {

// Writes each byte as two lowercase hex digits, high four bits first, so a 16-byte digest gives 32
// characters.
std::string hex(const std::array<std::uint8_t, 16>& digest) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (auto b : digest) {
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

TEST(Ripemd128, KnownVectors) {
  struct Case {
    std::string message, digest;
  };
  for (const Case& c : std::vector<Case>{
           {"", "cdf26213a150dc3ecb610f18f6b38b46"},
           {"a", "86be7afa339d0fc7cfc785e72f578d33"},
           {"abc", "c14a12199c66e4ba84636b0f69144c77"},
           {"message digest", "9e327b3d6e523062afc1132d7df9d1b8"},
           {"abcdefghijklmnopqrstuvwxyz", "fd2aa607f71dc8f510714922b371834e"},
           {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
            "3f45ef194732c2dbb2c4a2c769795fa3"},
       }) {
    const Bytes m(c.message.begin(), c.message.end());
    EXPECT_EQ(hex(ripemd128(m)), c.digest) << c.message;
  }
}

std::string text(const Bytes& b) { return std::string(b.begin(), b.end()); }

// Passes 1 << 20 as the maximum. It returns an empty string when nothing is thrown, so a stream
// that decodes fails the comparison instead of aborting the test.
std::string lzoError(const Bytes& in, std::size_t expected) {
  try {
    lzo1xDecompress(in, expected, 1 << 20);
  } catch (const Error& e) {
    EXPECT_EQ(e.code(), "compression");
    return e.what();
  }
  return "";
}

TEST(Lzo1x, DecodesLiteralsAndMatches) {
  // "abc", then a long match reaching back 3 bytes.
  EXPECT_EQ(text(lzo1xDecompress(Bytes{20, 'a', 'b', 'c', 39, 8, 0, 0x11, 0, 0}, 12, 100)),
            "abcabcabcabc");
  // A literal run, a short match with one trailing literal.
  EXPECT_EQ(text(lzo1xDecompress(Bytes{23, 'h', 'e', 'l', 'l', 'o', ' ', 149, 0, '!', 0x11, 0, 0},
                                 12, 100)),
            "hello hello!");
  // A long literal run with the zero-byte length extension.
  Bytes longRun = {0, 0, 7};
  // 280 bytes of 'q' follow the three header bytes, and the decoder must give back exactly those
  // 280 bytes.
  const std::size_t n = 255 + 15 + 7 + 3;
  longRun.insert(longRun.end(), n, 'q');
  longRun.insert(longRun.end(), {0x11, 0, 0});
  EXPECT_EQ(lzo1xDecompress(longRun, n, 1000), Bytes(n, 'q'));
  // A stream that declares zero output decodes to empty bytes.
  EXPECT_TRUE(lzo1xDecompress(Bytes{0x11, 0, 0}, 0, 10).empty());
}

TEST(Lzo1x, HostileStreamsAreRefused) {
  EXPECT_EQ(lzoError({18, 'a', 39, 8, 0, 0x11, 0, 0}, 10), "LZO match out of range");
  EXPECT_EQ(lzoError({20, 'a', 'b'}, 3), "LZO literal out of range");
  EXPECT_EQ(lzoError({20, 'a', 'b', 'c'}, 3), "LZO stream overrun");
  EXPECT_EQ(lzoError({20, 'a', 'b', 'c', 0x11, 0, 0}, 5),
            "LZO stream ended before its declared length");
  EXPECT_EQ(lzoError({23, 'h', 'e', 'l', 'l', 'o', ' ', 149, 0, '!', 0x11, 0, 0}, 8),
            "LZO output exceeds the maximum block size");
  // 100001 zero bytes with an expected size of 1000: the refusal must come as the block-size
  // message, not as an overrun.
  Bytes endless = {0};
  endless.insert(endless.end(), 100000, 0);
  EXPECT_EQ(lzoError(endless, 1000), "LZO output exceeds the maximum block size");
  EXPECT_EQ(lzoError({}, 1), "LZO stream overrun");
  try {
    // The expected size, 100, is above the maximum of 10, so the call must throw that message.
    lzo1xDecompress(Bytes{0x11, 0, 0}, 100, 10);
    ADD_FAILURE();
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(), "LZO output exceeds the maximum block size");
  }
}

}  // namespace
}  // namespace mirel::dict
